#pragma once
// How a serial device is locked against other programs, in every form terminal programs use for
// it: UUCP lock files (ten-digit or old binary process ids) under each name the device goes by,
// and an exclusive flock on the open device. Whoever holds the device first keeps it; the other
// is refused with the holder named.
#include <memory>
#include <string>
#include <vector>

// Where terminal programs keep UUCP lock files; the first that exists and is writable is used.
inline const std::vector<std::string> UucpLockDirectories = {"/var/lock", "/run/lock"};

// The lock file names of a device, each once, in the order they are taken:
//   LCK..<last part of its real path>            "LCK..ttyUSB0", "LCK..5" for /dev/pts/5
//   LCK..<its real path below /dev, "/" as "_">  "LCK..pts_5" (minicom, lockdev)
//   LCK..<the path as named, likewise>           for a symbolic link: "LCK..serial_by-id_usb-X"
//   LK.<fs major>.<major>.<minor>                "LK.000.136.005" (lockdev's SVr4 form)
std::vector<std::string> UucpLockNames(const std::string& devicePath);

// The lock files of one device, held by this process until the object goes.
class DeviceLock {
  public:
    // Takes every name of UucpLockNames in the first usable of directories (nothing when none
    // is usable). A lock file left by a process that no longer runs, or that cannot be read, is
    // stale and taken over. nullptr with "DEVICE: in use by PROGRAM (pid N) (lock file PATH)"
    // when a live process holds one of them.
    static std::unique_ptr<DeviceLock> Take(const std::string& devicePath,
                                            const std::vector<std::string>& directories,
                                            std::string& error);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // The lock files taken (full paths).
    const std::vector<std::string>& Files() const { return m_files; }

  private:
    DeviceLock() = default;
    std::vector<std::string> m_files;
};

// Takes an exclusive flock on an open device, as picocom does; false with "PATH: in use by
// PROGRAM (pid N) (it holds the device locked)" when another process has one.
bool FlockDevice(int fd, const std::string& path, std::string& error);

// Whether an open's error (as the two above give it, with any prefix) says another program
// holds the device: a condition that passes when that program lets go.
bool HeldByAnotherProgram(const std::string& error);

// The process id a lock file names (ten-digit text, or the old binary four bytes); 0 when none.
long LockFileHolder(const std::string& lockPath);

// "minicom (pid 1234)", or "pid 1234" when the program's name cannot be read.
std::string LockHolderName(long pid);
