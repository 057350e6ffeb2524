#!/usr/bin/env python3
"""Writes one byte into every page of N MiB of new memory, in huge pages where the kernel has them
(as libx264 asks for its pictures), and frees it on exit. Run right before each side of a bench
starts, so that neither pays alone for the host backing memory that lay free (see
bench/ffmpeg_side.sh).

    warm_memory.py N
"""
import mmap
import sys

size = int(sys.argv[1]) << 20
if size:
    m = mmap.mmap(-1, size)
    m.madvise(mmap.MADV_HUGEPAGE)
    for at in range(0, size, 4096):
        m[at] = 1
