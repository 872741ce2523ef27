#!/usr/bin/env python3
"""Reads mail written by corvid-folder export with Python's own mail parser, and writes an
mbox as a mail client would for corvid-folder import.

  mail_check.py dump-mbox FILE      every message of an mbox file, fields, text, attachment
  mail_check.py dump-maildir DIR    the same for a Maildir, in subject order
  mail_check.py write-mbox FILE     three messages of the kinds mail clients write
"""
import email
import email.policy
import mailbox
import sys
from email.message import EmailMessage, Message


def addresses(header):
    if header is None:
        return "-"
    shown = []
    for group in header.groups:
        if group.display_name is not None:
            shown.append("group %s (%d)" % (group.display_name, len(group.addresses)))
        else:
            shown.extend("%s <%s>" % (a.display_name, a.addr_spec) for a in group.addresses)
    return ", ".join(shown)


def dump(raw, state):
    m = email.message_from_bytes(raw, policy=email.policy.default)
    out = ["== %s" % state]
    out.append("From: " + addresses(m["From"]))
    out.append("To: " + addresses(m["To"]))
    out.append("Subject: %s" % m["Subject"])
    out.append("Date: %s" % (m["Date"].datetime.isoformat() if m["Date"] else "-"))
    for field in ("X-Corvid-BBS", "X-Corvid-Conference", "X-Corvid-Number",
                  "X-Corvid-Reply-To", "X-Corvid-Routed-To", "X-Corvid-Private",
                  "X-Corvid-Receipt"):
        if m[field] is not None:
            out.append("%s: %s" % (field, m[field]))
    body = m.get_body(preferencelist=("plain",))
    out.append("Text:")
    out.append(body.get_content() if body is not None else "-")
    for part in m.iter_attachments():
        out.append("Attachment: %s %s" % (part.get_filename(), part.get_content().hex()))
    return "\n".join(out) + "\n"


def dump_mbox(path):
    box = mailbox.mbox(path, create=False)
    for key in box.keys():
        message = box.get_message(key)
        state = "flags %s" % (message.get_flags() or "-")
        sys.stdout.write(dump(box.get_bytes(key), state))


def dump_maildir(path):
    box = mailbox.Maildir(path, factory=None, create=False)
    entries = []
    for key in box.keys():
        message = box.get_message(key)
        raw = box.get_bytes(key)
        subject = email.message_from_bytes(raw, policy=email.policy.default)["Subject"]
        state = "%s flags %s" % (message.get_subdir(), message.get_flags() or "-")
        entries.append((str(subject), dump(raw, state)))
    for _, text in sorted(entries):
        sys.stdout.write(text)


def write_mbox(path):
    box = mailbox.mbox(path)
    box.lock()

    # A client's message with an address, words beyond ASCII, a time zone, a paragraph longer
    # than a folder line, and two attachments.
    first = EmailMessage()
    first["From"] = "Ann Lee <ann@example.com>"
    first["To"] = "Bob Jones <bob@example.com>"
    first["Subject"] = "Grüße aus Köln"
    first["Date"] = "Tue, 20 Jul 1993 09:30:00 +0200"
    first.set_content("Zürich, 5 °C.\nFrom the office:\n" + "word " * 60 + "end\n")
    first.add_attachment(bytes(range(256)), maintype="application", subtype="octet-stream",
                         filename="report 1993.data")
    first.add_attachment(b"second", maintype="application", subtype="octet-stream",
                         filename="extra.bin")
    box.add(first)

    # corvid-folder's own form: a group name for an id, the service in its field.
    second = Message()
    second["To"] = '"70000,1": ;'
    second["Subject"] = "To a CompuServe id"
    second["Date"] = "Wed, 21 Jul 1993 23:59:00 +0000"
    second["X-Corvid-BBS"] = "CIS"
    second["X-Corvid-Private"] = "yes"
    second.set_payload("From one line\n>From another\n")
    box.add(second)

    # An id typed as it stands, a text and an HTML form of it, no date.
    third = EmailMessage()
    third["To"] = "111-2222"
    third["Subject"] = "plain"
    third.set_content("text form\n")
    third.add_alternative("<p>html form</p>\n", subtype="html")
    box.add(third)

    box.flush()
    box.unlock()


if __name__ == "__main__":
    command, target = sys.argv[1], sys.argv[2]
    {"dump-mbox": dump_mbox, "dump-maildir": dump_maildir, "write-mbox": write_mbox}[command](target)
