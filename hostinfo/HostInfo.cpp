#include "hostinfo/HostInfo.h"

#include <algorithm>
#include <string_view>

#include "platform/state/StateReset.h"

namespace {

constexpr std::array<HostFieldLayout, 24> Layout = {{
    {"UartBase", 0, 2, HostFieldKind::Unsigned16},
    {"UartIrq", 2, 1, HostFieldKind::Unsigned8},
    {"PortNumber", 3, 2, HostFieldKind::Unsigned16},
    {"BaudRate", 5, 4, HostFieldKind::Signed32},
    {"Parity", 9, 1, HostFieldKind::Unsigned8},
    {"DataBits", 10, 1, HostFieldKind::Unsigned8},
    {"StopBits", 11, 1, HostFieldKind::Unsigned8},
    {"XonXoff", 12, 1, HostFieldKind::Boolean},
    {"RtsCts", 13, 1, HostFieldKind::Boolean},
    {"DtrDsr", 14, 1, HostFieldKind::Boolean},
    {"UserId", 15, 1 + UserIdCapacity, HostFieldKind::Text},
    {"Password", 46, 1 + PasswordCapacity, HostFieldKind::Text},
    {"AppPalette", 61, 1 + AppPaletteCapacity, HostFieldKind::Text},
    {"InDir", 137, 1 + FolderDirCapacity, HostFieldKind::Text},
    {"OutDir", 202, 1 + FolderDirCapacity, HostFieldKind::Text},
    {"PacketId", 267, 1 + PacketIdCapacity, HostFieldKind::Text},
    {"SendMail", 276, 1, HostFieldKind::Boolean},
    {"ReceiveMail", 277, 1, HostFieldKind::Boolean},
    {"LogFileName", 278, 1 + LogFileNameCapacity, HostFieldKind::Text},
    {"DatePicture", 343, 1 + DatePictureCapacity, HostFieldKind::Text},
    {"TimePicture", 354, 1 + TimePictureCapacity, HostFieldKind::Text},
    {"PortType", 366, 1, HostFieldKind::Unsigned8},
    {"NetPortNumber", 367, 1, HostFieldKind::Unsigned8},
    {"NetParamBlock", 368, NetParamBlockSize, HostFieldKind::Bytes},
}};

static_assert(Layout.back().offset + Layout.back().size == HostInfoRecordSize);

// Looked up while compiling, so a misspelt field name does not build.
consteval const HostFieldLayout& Field(std::string_view name) {
    for (const HostFieldLayout& field : Layout) {
        if (std::string_view(field.name) == name) {
            return field;
        }
    }
    throw "no such field";
}

class Reader {
  public:
    explicit Reader(const HostInfoBytes& bytes) : m_bytes(bytes) {}

    uint8_t U8(const HostFieldLayout& field) const { return m_bytes[field.offset]; }
    uint16_t U16(const HostFieldLayout& field) const {
        std::size_t at = field.offset;
        return static_cast<uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8));
    }
    int32_t S32(const HostFieldLayout& field) const {
        std::size_t at = field.offset;
        uint32_t value = static_cast<uint32_t>(m_bytes[at]) |
                         (static_cast<uint32_t>(m_bytes[at + 1]) << 8) |
                         (static_cast<uint32_t>(m_bytes[at + 2]) << 16) |
                         (static_cast<uint32_t>(m_bytes[at + 3]) << 24);
        return static_cast<int32_t>(value);
    }
    bool Flag(const HostFieldLayout& field) const { return U8(field) != 0; }
    std::string Text(const HostFieldLayout& field) const {
        std::size_t capacity = field.size - 1;
        std::size_t length = std::min<std::size_t>(m_bytes[field.offset], capacity);
        auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(field.offset + 1);
        return std::string(first, first + static_cast<std::ptrdiff_t>(length));
    }

  private:
    const HostInfoBytes& m_bytes;
};

class Writer {
  public:
    explicit Writer(HostInfoBytes& bytes) : m_bytes(bytes) {}

    void U8(const HostFieldLayout& field, uint8_t value) { m_bytes[field.offset] = value; }
    void U16(const HostFieldLayout& field, uint16_t value) {
        std::size_t at = field.offset;
        m_bytes[at] = static_cast<uint8_t>(value & 0xFF);
        m_bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void S32(const HostFieldLayout& field, int32_t value) {
        std::size_t at = field.offset;
        uint32_t bits = static_cast<uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i) {
            m_bytes[at + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
        }
    }
    void Flag(const HostFieldLayout& field, bool value) { U8(field, value ? 1 : 0); }
    void Text(const HostFieldLayout& field, const std::string& text) {
        std::size_t length = std::min(text.size(), field.size - 1);
        m_bytes[field.offset] = static_cast<uint8_t>(length);
        for (std::size_t i = 0; i < length; ++i) {
            m_bytes[field.offset + 1 + i] = static_cast<uint8_t>(text[i]);
        }
    }

  private:
    HostInfoBytes& m_bytes;
};

SessionParameters g_parameters;

} // namespace

SessionParameters& Parameters() {
    return g_parameters;
}

void ResetParameters() {
    g_parameters = SessionParameters{};
}

namespace {
const StateReset g_parametersReset(CORVID_THIS_LIBRARY, "session parameters", &ResetParameters);
} // namespace

std::string NormaliseFolderDir(const std::string& dir) {
    if (dir.empty() || dir.back() == ':' || dir.back() == '\\') {
        return dir;
    }
    std::string normal = dir + '\\';
    // The field holds 64 characters; a full one has no room for the backslash.
    if (normal.size() > FolderDirCapacity) {
        normal.resize(FolderDirCapacity);
    }
    return normal;
}

const std::array<HostFieldLayout, 24>& HostInfoLayout() {
    return Layout;
}

HostInfoRecord DecodeHostInfo(const HostInfoBytes& bytes) {
    Reader in(bytes);
    HostInfoRecord record;
    record.UartBase = in.U16(Field("UartBase"));
    record.UartIrq = in.U8(Field("UartIrq"));
    record.PortNumber = in.U16(Field("PortNumber"));
    record.BaudRate = in.S32(Field("BaudRate"));
    record.Parity = in.U8(Field("Parity"));
    record.DataBits = in.U8(Field("DataBits"));
    record.StopBits = in.U8(Field("StopBits"));
    record.XonXoff = in.Flag(Field("XonXoff"));
    record.RtsCts = in.Flag(Field("RtsCts"));
    record.DtrDsr = in.Flag(Field("DtrDsr"));
    record.UserId = in.Text(Field("UserId"));
    record.Password = in.Text(Field("Password"));
    record.AppPalette = in.Text(Field("AppPalette"));
    record.InDir = in.Text(Field("InDir"));
    record.OutDir = in.Text(Field("OutDir"));
    record.PacketId = in.Text(Field("PacketId"));
    record.SendMail = in.Flag(Field("SendMail"));
    record.ReceiveMail = in.Flag(Field("ReceiveMail"));
    record.LogFileName = in.Text(Field("LogFileName"));
    record.DatePicture = in.Text(Field("DatePicture"));
    record.TimePicture = in.Text(Field("TimePicture"));
    record.PortType = in.U8(Field("PortType"));
    record.NetPortNumber = in.U8(Field("NetPortNumber"));
    const std::size_t block = Field("NetParamBlock").offset;
    for (std::size_t i = 0; i < NetParamBlockSize; ++i) {
        record.NetParamBlock[i] = bytes[block + i];
    }
    return record;
}

HostInfoBytes EncodeHostInfo(const HostInfoRecord& record) {
    HostInfoBytes bytes{};
    Writer out(bytes);
    out.U16(Field("UartBase"), record.UartBase);
    out.U8(Field("UartIrq"), record.UartIrq);
    out.U16(Field("PortNumber"), record.PortNumber);
    out.S32(Field("BaudRate"), record.BaudRate);
    out.U8(Field("Parity"), record.Parity);
    out.U8(Field("DataBits"), record.DataBits);
    out.U8(Field("StopBits"), record.StopBits);
    out.Flag(Field("XonXoff"), record.XonXoff);
    out.Flag(Field("RtsCts"), record.RtsCts);
    out.Flag(Field("DtrDsr"), record.DtrDsr);
    out.Text(Field("UserId"), record.UserId);
    out.Text(Field("Password"), record.Password);
    out.Text(Field("AppPalette"), record.AppPalette);
    out.Text(Field("InDir"), record.InDir);
    out.Text(Field("OutDir"), record.OutDir);
    out.Text(Field("PacketId"), record.PacketId);
    out.Flag(Field("SendMail"), record.SendMail);
    out.Flag(Field("ReceiveMail"), record.ReceiveMail);
    out.Text(Field("LogFileName"), record.LogFileName);
    out.Text(Field("DatePicture"), record.DatePicture);
    out.Text(Field("TimePicture"), record.TimePicture);
    out.U8(Field("PortType"), record.PortType);
    out.U8(Field("NetPortNumber"), record.NetPortNumber);
    const std::size_t block = Field("NetParamBlock").offset;
    for (std::size_t i = 0; i < NetParamBlockSize; ++i) {
        bytes[block + i] = record.NetParamBlock[i];
    }
    return bytes;
}
