#!/usr/bin/env python3
"""Writes a small corpus of unusual and broken MP4 files for the media fuzz test.

usage: make_corpus.py <folder> [seed]

Every file comes from ffmpeg's test sources (lavfi) and deterministic byte changes drawn from a
random generator with a fixed seed, so the same seed gives the same corpus on every machine with
the same ffmpeg. The folder receives the files and corpus.tsv, one line per file:
<name><TAB><expectation>, where the expectation is
  plays   a well-formed file: it opens, reads and plays to its end
  any     a broken file: opening, reading or playing may fail, but must end (no crash, no hang)
"""
import os
import random
import struct
import subprocess
import sys

FRAME_RATE = 15
SECONDS = "0.3"  # five frames: every file plays in well under a second


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", *args], check=True)


def video(path, size, pix_fmt="yuv420p", extra=()):
    """H.264 of testsrc2 at `size` (WxH); sizes testsrc2 cannot make are scaled from 64x64."""
    w, h = (int(v) for v in size.split("x"))
    src = size if w % 2 == 0 and h % 2 == 0 else "64x64"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={src}:rate={FRAME_RATE}:duration={SECONDS}",
           "-vf", f"scale={w}:{h}", "-c:v", "libx264", "-preset", "ultrafast", "-g", "3",
           "-pix_fmt", pix_fmt, *extra, path)


def with_audio(path, size, extra=()):
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}:rate={FRAME_RATE}:duration=0.5",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5",
           "-c:v", "libx264", "-preset", "ultrafast", "-g", "3", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", *extra, path)


def boxes(data, start=0, end=None, found=None):
    """(type, offset, size) of every box, depth first, descending into the containers we know."""
    containers = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"moof", b"traf", b"mvex", b"edts"}
    found = [] if found is None else found
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size == 1 and pos + 16 <= end:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        elif size == 0:
            size = end - pos
        if size < 8 or pos + size > end:
            break
        found.append((kind, pos, size))
        if kind in containers:
            boxes(data, pos + 8, pos + size, found)
        elif kind == b"stsd":
            # stsd: version/flags, count, then sample entries (avc1 and mp4a hold avcC and esds).
            entry = pos + 16
            while entry + 8 <= pos + size:
                esize, ekind = struct.unpack(">I4s", data[entry:entry + 8])
                if esize < 8:
                    break
                found.append((ekind, entry, esize))
                inner = entry + (86 if ekind == b"avc1" else 36 if ekind == b"mp4a" else esize)
                boxes(data, inner, entry + esize, found)
                entry += esize
        pos += size
    return found


def first_box(data, kind):
    for k, off, size in boxes(data):
        if k == kind:
            return off, size
    raise ValueError(f"no {kind!r} box")


def flipped(data, rng, begin, end, count):
    """A copy of data with `count` bytes in [begin, end) XORed with random nonzero values."""
    out = bytearray(data)
    for _ in range(count):
        at = rng.randrange(begin, end)
        out[at] ^= rng.randrange(1, 256)
    return bytes(out)


def main():
    folder = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 20261213)
    os.makedirs(folder, exist_ok=True)
    manifest = []

    def keep(name, expectation):
        manifest.append(f"{name}\t{expectation}")

    def write(name, data, expectation="any"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        keep(name, expectation)

    def path(name):
        return os.path.join(folder, name)

    # Well-formed pictures of every small size, even ones (4:2:0) and odd ones (4:4:4).
    for size in ["2x2", "4x4", "6x6", "8x8", "10x10", "12x12", "14x14", "16x16", "32x32", "64x64",
                 "2x64", "64x2", "2x480"]:
        video(path(f"size{size}.mp4"), size)
        keep(f"size{size}.mp4", "plays")
    for size in ["1x1", "3x3", "5x7", "17x9", "63x63", "1x64", "33x1"]:
        video(path(f"odd{size}.mp4"), size, pix_fmt="yuv444p")
        keep(f"odd{size}.mp4", "plays")

    # Stream kinds: sound and picture, sound only, a fragmented file (as a recording in progress).
    with_audio(path("av.mp4"), "64x64")
    keep("av.mp4", "plays")
    with_audio(path("av2x2.mp4"), "2x2")
    keep("av2x2.mp4", "plays")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a", "aac",
           path("audio.mp4"))
    keep("audio.mp4", "plays")
    with_audio(path("fragmented.mp4"), "48x32",
               ("-movflags", "frag_keyframe+empty_moov+default_base_moof"))
    keep("fragmented.mp4", "plays")
    with_audio(path("faststart.mp4"), "32x32", ("-movflags", "faststart"))
    keep("faststart.mp4", "plays")
    # A codec the player does not take.
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=32x32:rate={FRAME_RATE}:duration={SECONDS}",
           "-c:v", "mpeg4", path("mpeg4.mp4"))
    keep("mpeg4.mp4", "any")

    with open(path("av.mp4"), "rb") as f:
        av = f.read()
    with open(path("faststart.mp4"), "rb") as f:
        faststart = f.read()
    with open(path("fragmented.mp4"), "rb") as f:
        fragmented = f.read()

    # Truncated: nothing, less than a box header, inside the data, inside the index.
    for name, data, cut in [("empty", av, 0), ("header", av, 7), ("quarter", av, len(av) // 4),
                            ("half", av, len(av) // 2), ("most", av, len(av) * 9 // 10),
                            ("faststart-half", faststart, len(faststart) // 2),
                            ("fragmented-half", fragmented, len(fragmented) // 2)]:
        write(f"cut-{name}.mp4", data[:cut])
    moov, moov_size = first_box(av, b"moov")
    write("cut-in-index.mp4", av[:moov + moov_size // 2])

    # Bytes changed inside each box of the index (the first track's, the picture's).
    for kind in [b"mvhd", b"tkhd", b"mdhd", b"hdlr", b"stsd", b"avcC", b"esds", b"stts", b"stss",
                 b"stsc", b"stsz", b"stco"]:
        off, size = first_box(av, kind)
        for n in range(2):
            write(f"index-{kind.decode()}-{n}.mp4", flipped(av, rng, off + 8, off + size, 4))
    # Box sizes that lie: far too large, too small.
    off, _ = first_box(av, b"stsz")
    write("index-stsz-huge.mp4", av[:off] + struct.pack(">I", 0xFFFFFFF0) + av[off + 4:])
    write("index-moov-tiny.mp4", av[:moov] + struct.pack(">I", 8) + av[moov + 4:])
    # Sample counts and sizes that lie: a huge count in stsz, sizes past the end of the file.
    off, size = first_box(av, b"stsz")
    write("index-stsz-count.mp4", av[:off + 16] + struct.pack(">I", 0x7FFFFFFF) + av[off + 20:])
    off, size = first_box(av, b"stco")
    write("index-stco-far.mp4", av[:off + 16] + struct.pack(">I", len(av) * 4) + av[off + 20:])

    # A picture size in the sample entry that lies (the avc1 entry's width and height, 16 bits each).
    off, _ = first_box(av, b"avc1")
    avcc, avcc_size = first_box(av, b"avcC")
    for name, size in [("huge", 0xFFFF), ("zero", 0)]:
        lying = av[:off + 32] + struct.pack(">HH", size, size) + av[off + 36:]
        write(f"index-avc1-{name}.mp4", lying)
        # Without parameter sets to correct it, the size in the entry is all there is.
        write(f"index-avc1-{name}-nosps.mp4", lying[:avcc + 8] + bytes(avcc_size - 8) + lying[avcc + avcc_size:])

    # Bytes changed in the first frames (the start of the media data).
    mdat, mdat_size = first_box(av, b"mdat")
    for n in range(6):
        write(f"frames-{n}.mp4", flipped(av, rng, mdat + 8, min(mdat + mdat_size, mdat + 2048), 16))
    with open(path("size2x2.mp4"), "rb") as f:
        tiny = f.read()
    mdat, mdat_size = first_box(tiny, b"mdat")
    for n in range(3):
        write(f"frames2x2-{n}.mp4", flipped(tiny, rng, mdat + 8, mdat + mdat_size, 8))
    # The fragmented file: its fragment headers and first fragment.
    off, size = first_box(fragmented, b"moof")
    for n in range(3):
        write(f"fragment-{n}.mp4", flipped(fragmented, rng, off + 8, off + size, 4))
    mdat, mdat_size = first_box(fragmented, b"mdat")
    write("fragment-frames.mp4", flipped(fragmented, rng, mdat + 8, min(mdat + mdat_size, mdat + 2048), 16))

    # Not an MP4 at all.
    write("noise.mp4", bytes(rng.randrange(256) for _ in range(4096)))

    with open(path("corpus.tsv"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
