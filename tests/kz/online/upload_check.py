#!/usr/bin/env python3
"""Reads the HTTP peer's request listing (a JSON file) and prints, as JSON, what the last POST to
the video upload feed carried: its header names in order and the values of the upload's own
headers, the parts of its multipart/related body as the email parser reads them, and the Atom
entry of the first part as ElementTree reads it (element names with their namespaces, attributes
and texts), and the second part's size and SHA-256."""
import email
import hashlib
import email.policy
import json
import sys
import xml.etree.ElementTree as ElementTree

FEED = "/feeds/api/users/default/uploads"


def main():
    with open(sys.argv[1], encoding="utf-8") as listing:
        requests = [r for r in json.load(listing) if r["method"] == "POST" and r["path"] == FEED]
    if not requests:
        print(json.dumps({"uploads": 0}, separators=(",", ":")))
        return
    request = requests[-1]
    headers = request["headers"]
    wanted = {}
    for name, value in headers:
        wanted.setdefault(name.lower(), value)
    body = bytes.fromhex(request["body_hex"])
    message = email.message_from_bytes(
        b"Content-Type: " + wanted["content-type"].encode() + b"\r\n\r\n" + body, policy=email.policy.HTTP)
    parts = []
    for part in message.iter_parts():
        entry = {"type": part.get_content_type(), "encoding": part.get("Content-Transfer-Encoding", ""),
                 "charset": part.get_param("charset", "")}
        payload = part.get_payload(decode=True)
        if part.get_content_type() == "application/atom+xml":
            root = ElementTree.fromstring(payload)
            entry["root"] = root.tag
            entry["elements"] = [[child.tag, child.attrib, child.text or ""] for group in root for child in group]
            entry["group"] = [group.tag for group in root]
        else:
            entry["sha256"] = hashlib.sha256(payload).hexdigest()
            entry["size"] = len(payload)
        parts.append(entry)
    print(json.dumps(separators=(",", ":"), obj={
        "uploads": len(requests),
        "header_names": [name for name, _ in headers],
        "headers": {k: wanted.get(k, None) for k in
                    ("authorization", "gdata-version", "x-gdata-key", "slug", "content-type", "expect",
                     "content-length")},
        "defects": len(message.defects),
        "multipart": message.is_multipart(),
        "parts": parts,
        "epilogue_ok": body.endswith(b"\r\n--Rk4tLw9ZqBv2--"),
    }))


main()
