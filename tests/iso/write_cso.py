#!/usr/bin/env python3
"""Writes a CSO (versions 0 and 1) of an ISO, in the variants the reference tool does not make:
version 0, an index shift above 0 (blocks aligned with padding between them), blocks stored plain,
and a last block compressed from what remains of the image only (no padding to a whole block).

usage: write_cso.py INPUT OUTPUT [--block N] [--version V] [--shift S] [--plain-every N]
                    [--always-deflate]
"""

import argparse
import struct
import zlib


def deflate_raw(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--block", type=int, default=2048)
    parser.add_argument("--version", type=int, default=1)
    parser.add_argument("--shift", type=int, default=0)
    parser.add_argument("--plain-every", type=int, default=0,
                        help="store every Nth block plain (also every block that does not shrink)")
    parser.add_argument("--always-deflate", action="store_true",
                        help="deflate every block, also one that does not shrink (to damage any block)")
    args = parser.parse_args()

    with open(args.input, "rb") as f:
        image = f.read()
    block = args.block
    blocks = (len(image) + block - 1) // block
    header = b"CISO" + struct.pack("<IQIBBxx", 24, len(image), block, args.version, args.shift)
    index_bytes = (blocks + 1) * 4
    align = 1 << args.shift

    def aligned(position):
        return (position + align - 1) // align * align

    body = bytearray()
    data_start = aligned(len(header) + index_bytes)
    index = []
    for k in range(blocks):
        position = data_start + len(body)
        index_entry = position >> args.shift
        data = image[k * block:(k + 1) * block]
        packed = deflate_raw(data)
        plain = (args.plain_every and k % args.plain_every == args.plain_every - 1) or (
            len(packed) >= len(data) and not args.always_deflate)
        if plain:
            # A plain block holds a whole block's bytes, the last one zero-filled.
            body += data + bytes(block - len(data))
            index_entry |= 0x80000000
        else:
            body += packed
        body += bytes(aligned(data_start + len(body)) - (data_start + len(body)))
        index.append(index_entry)
    index.append((data_start + len(body)) >> args.shift)

    with open(args.output, "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dI" % len(index), *index))
        f.write(bytes(data_start - len(header) - index_bytes))
        f.write(body)


if __name__ == "__main__":
    main()
