#!/usr/bin/env python3
"""An independent check of the ticket authentication's cipher and key derivation.

Line protocol on stdin/stdout, one answer line per request line:
  cipher <key hex> <plaintext hex>   -> RC4(key, plaintext) + HMAC-MD5(key, ciphertext), hex
  derive <rounds> <password hex>     -> MD5 applied <rounds> times to the password, hex
An empty plaintext or password is written as "-".
"""

import hashlib
import hmac
import sys


def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) & 0xFF])
    return bytes(out)


def encipher(key, plain):
    cipher = rc4(key, plain)
    return cipher + hmac.new(key, cipher, hashlib.md5).digest()


def derive(rounds, password):
    value = password
    for _ in range(rounds):
        value = hashlib.md5(value).digest()
    return value


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def answer(line):
    words = line.split()
    if len(words) == 3 and words[0] == "cipher":
        return encipher(unhex(words[1]), unhex(words[2])).hex()
    if len(words) == 3 and words[0] == "derive":
        return derive(int(words[1]), unhex(words[2])).hex()
    return "error unknown request"


def main():
    for line in sys.stdin:
        print(answer(line.strip()), flush=True)


if __name__ == "__main__":
    main()
