#!/usr/bin/env python3
"""Reads an mbox file or a Maildir with Python's own mailbox module, as a mail reader would, and
prints one line per message: its Message-Id, its subject and its attachment's file name.

  mailbox_keys.py mbox FILE | maildir DIR
"""
import email
import email.policy
import mailbox
import sys

kind, path = sys.argv[1], sys.argv[2]
box = mailbox.mbox(path, create=False) if kind == "mbox" else mailbox.Maildir(
    path, factory=None, create=False)
for key in box.keys():
    message = email.message_from_bytes(box.get_bytes(key), policy=email.policy.default)
    names = [part.get_filename() for part in message.iter_attachments()]
    print("%s|%s|%s" % (message["Message-Id"], message["Subject"], ",".join(names)))
