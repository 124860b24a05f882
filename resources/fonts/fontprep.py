#!/usr/bin/env python3
"""Turns a WOFF 1.0 web font into a plain TrueType file, optionally trimmed to the glyphs its character map
reaches (glyph ids are kept; unreachable outlines become empty and layout tables are dropped).
Standard library only, so the committed fonts can be rebuilt anywhere: fontprep.py in.woff out.ttf [--trim]"""
import struct
import sys
import zlib


def unwrap_woff(data):
    sig, flavor, _length, num_tables = struct.unpack(">4sIIH", data[:14])
    if sig != b"wOFF":
        raise ValueError("not a WOFF 1.0 file")
    tables = {}
    for i in range(num_tables):
        tag, off, comp_len, orig_len, _cs = struct.unpack(">4sIIII", data[44 + 20 * i:64 + 20 * i])
        raw = data[off:off + comp_len]
        table = zlib.decompress(raw) if comp_len < orig_len else raw
        if len(table) != orig_len:
            raise ValueError("bad length of table %r" % tag)
        tables[tag] = table
    return flavor, tables


def checksum(data):
    data += b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def build_sfnt(flavor, tables):
    tags = sorted(tables)
    n = len(tags)
    search, sel = 1, 0
    while search * 2 <= n:
        search, sel = search * 2, sel + 1
    head = bytearray(tables[b"head"])
    head[8:12] = b"\0\0\0\0"
    tables[b"head"] = bytes(head)
    out = bytearray(struct.pack(">IHHHH", flavor, n, search * 16, sel, n * 16 - search * 16))
    offset = 12 + 16 * n
    body = bytearray()
    for tag in tags:
        t = tables[tag]
        out += struct.pack(">4sIII", tag, checksum(t), offset + len(body), len(t))
        body += t + b"\0" * ((4 - len(t) % 4) % 4)
    font = bytearray(out + body)
    adjust = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    head_off = offset + sum(len(tables[t]) + (4 - len(tables[t]) % 4) % 4 for t in tags[:tags.index(b"head")])
    font[head_off + 8:head_off + 12] = struct.pack(">I", adjust)
    return bytes(font)


def cmap_glyphs(cmap):
    glyphs = set()
    _version, count = struct.unpack(">HH", cmap[:4])
    for i in range(count):
        _pid, _eid, off = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        fmt = struct.unpack(">H", cmap[off:off + 2])[0]
        if fmt == 4:
            segx2 = struct.unpack(">H", cmap[off + 6:off + 8])[0]
            seg = segx2 // 2
            ends = struct.unpack(">%dH" % seg, cmap[off + 14:off + 14 + segx2])
            starts = struct.unpack(">%dH" % seg, cmap[off + 16 + segx2:off + 16 + 2 * segx2])
            deltas = struct.unpack(">%dh" % seg, cmap[off + 16 + 2 * segx2:off + 16 + 3 * segx2])
            ro_base = off + 16 + 3 * segx2
            ranges = struct.unpack(">%dH" % seg, cmap[ro_base:ro_base + segx2])
            for s in range(seg):
                for c in range(starts[s], ends[s] + 1):
                    if c == 0xFFFF:
                        continue
                    if ranges[s] == 0:
                        g = (c + deltas[s]) & 0xFFFF
                    else:
                        at = ro_base + 2 * s + ranges[s] + 2 * (c - starts[s])
                        g = struct.unpack(">H", cmap[at:at + 2])[0]
                        g = (g + deltas[s]) & 0xFFFF if g else 0
                    glyphs.add(g)
        elif fmt == 12:
            ngroups = struct.unpack(">I", cmap[off + 12:off + 16])[0]
            for k in range(ngroups):
                sc, ec, sg = struct.unpack(">III", cmap[off + 16 + 12 * k:off + 28 + 12 * k])
                glyphs.update(range(sg, sg + ec - sc + 1))
    return glyphs


def trim(tables):
    head = tables[b"head"]
    long_loca = struct.unpack(">h", head[50:52])[0] == 1
    num_glyphs = struct.unpack(">H", tables[b"maxp"][4:6])[0]
    loca = tables[b"loca"]
    if long_loca:
        offs = struct.unpack(">%dI" % (num_glyphs + 1), loca[:4 * (num_glyphs + 1)])
    else:
        offs = [2 * o for o in struct.unpack(">%dH" % (num_glyphs + 1), loca[:2 * (num_glyphs + 1)])]
    glyf = tables[b"glyf"]
    keep = {0} | cmap_glyphs(tables[b"cmap"])
    todo = list(keep)
    while todo:  # composite glyphs pull in their components
        g = todo.pop()
        data = glyf[offs[g]:offs[g + 1]]
        if len(data) < 10 or struct.unpack(">h", data[:2])[0] >= 0:
            continue
        p = 10
        while True:
            flags, comp = struct.unpack(">HH", data[p:p + 4])
            if comp not in keep:
                keep.add(comp)
                todo.append(comp)
            p += 4 + (4 if flags & 1 else 2)
            p += 8 if flags & 0x80 else 4 if flags & 0x40 else 2 if flags & 8 else 0
            if not flags & 0x20:
                break
    new_glyf = bytearray()
    new_offs = []
    for g in range(num_glyphs):
        new_offs.append(len(new_glyf))
        if g in keep:
            data = glyf[offs[g]:offs[g + 1]]
            new_glyf += data + b"\0" * ((4 - len(data) % 4) % 4)
    new_offs.append(len(new_glyf))
    tables[b"glyf"] = bytes(new_glyf)
    tables[b"loca"] = struct.pack(">%dI" % len(new_offs), *new_offs)
    tables[b"head"] = head[:50] + struct.pack(">h", 1) + head[52:]
    tables[b"post"] = struct.pack(">I", 0x00030000) + tables[b"post"][4:32]
    for tag in (b"GSUB", b"GPOS", b"GDEF", b"DSIG"):
        tables.pop(tag, None)
    return len(keep), num_glyphs


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        flavor, tables = unwrap_woff(f.read())
    if "--trim" in sys.argv[3:]:
        kept, total = trim(tables)
        print("%s: kept %d of %d glyph outlines" % (dst, kept, total))
    with open(dst, "wb") as f:
        f.write(build_sfnt(flavor, tables))


if __name__ == "__main__":
    main()
