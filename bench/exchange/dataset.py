"""The benchmark's dataset: four parts generated deterministically from a
seed, so that every run (and every machine) measures the same bytes.

  text        business-style text files (CSV, logs), compressible
  compressed  already-compressed files (.gz, .jpg), gain nothing from packing
  random      random bytes under names no mask knows (.bin, .dat)
  small       2 000 small text documents (1 to 40 KB)

At scale 1 the dataset is about 300 MB. A stamp file records seed, scale and
layout version; a folder with a matching stamp is reused as it is."""

import gzip
import json
import os
import random
import shutil

LAYOUT_VERSION = 2
MB = 1 << 20

# Sizes in MB at scale 1.
TEXT_SIZES = [30, 20, 15, 15, 10, 5, 3, 2]                  # 100 MB
COMPRESSED_SIZES = [24, 16, 12, 8, 8, 6, 4, 2]              # about 80 MB
RANDOM_SIZES = [40, 16, 8, 8, 4, 2, 1, 1]                   # 80 MB
SMALL_COUNT = 2000                                          # about 40 MB
SMALL_MIN, SMALL_MAX = 1024, 40 * 1024

PARTS = ("text", "compressed", "random", "small")
# The parts that packing is meant to shrink, and the parts it stores.
COMPRESSIBLE = ("text", "small")
STORED = ("compressed", "random")

_SYLLABLES = ("ka ro mi su te na lo vi re da po zu ki ne sa to mu li ve "
              "ba go ra de ni so fu ha je ku").split()


def _vocabulary(rng, count=3000):
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(_SYLLABLES)
                          for _ in range(rng.randint(1, 4))))
    return sorted(words)


def _text(rng, vocabulary, size):
    """About `size` bytes of CSV- and log-like lines ending in CR LF."""
    out = []
    total = 0
    choices = rng.choices
    randint = rng.randint
    while total < size:
        kind = randint(0, 2)
        if kind == 0:
            line = "2026-%02d-%02d;INV-%06d;%s;%d;%d.%02d" % (
                randint(1, 12), randint(1, 28), randint(0, 999999),
                " ".join(choices(vocabulary, k=3)), randint(1, 500),
                randint(1, 99999), randint(0, 99))
        elif kind == 1:
            line = "[%02d:%02d:%02d] %s %s: %s" % (
                randint(0, 23), randint(0, 59), randint(0, 59),
                choices(("INFO", "WARN", "DEBUG", "ERROR"),
                        weights=(8, 2, 4, 1))[0],
                choices(vocabulary)[0],
                " ".join(choices(vocabulary, k=randint(4, 12))))
        else:
            line = " ".join(choices(vocabulary, k=randint(6, 16)))
        out.append(line)
        total += len(line) + 2
    data = ("\r\n".join(out) + "\r\n").encode()
    return data[:size]


def _compressed(rng, vocabulary, size):
    """A gzip file of about `size` bytes: mostly high-entropy content with
    some text, as photos, archives and packed documents are."""
    source = bytearray()
    while len(source) < size * 1.15:
        source += rng.randbytes(48 * 1024)
        source += _text(rng, vocabulary, 16 * 1024)
    data = gzip.compress(bytes(source), compresslevel=1, mtime=0)
    return data[:size] if len(data) > size else data


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _scaled(sizes, scale):
    return [max(64 * 1024, int(s * MB * scale)) for s in sizes]


def generate(folder, scale=1.0, seed=2026):
    """Makes (or reuses) the dataset under folder; returns {part: folder}."""
    stamp_path = os.path.join(folder, "STAMP")
    stamp = {"version": LAYOUT_VERSION, "scale": scale, "seed": seed}
    parts = {p: os.path.join(folder, p) for p in PARTS}
    if os.path.exists(stamp_path):
        with open(stamp_path) as f:
            if json.load(f) == stamp:
                return parts
    shutil.rmtree(folder, ignore_errors=True)
    for p in parts.values():
        os.makedirs(p)
    rng = random.Random(seed)
    vocabulary = _vocabulary(rng)

    kinds = ("csv", "log", "txt")
    for i, size in enumerate(_scaled(TEXT_SIZES, scale)):
        _write(os.path.join(parts["text"], "text-%02d.%s" % (i, kinds[i % 3])),
               _text(rng, vocabulary, size))
    for i, size in enumerate(_scaled(COMPRESSED_SIZES, scale)):
        ext = "gz" if i % 2 == 0 else "jpg"
        data = _compressed(rng, vocabulary, size)
        if ext == "jpg":  # a JPEG start marker in front of the entropy
            data = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + data[11:]
        _write(os.path.join(parts["compressed"], "packed-%02d.%s" % (i, ext)),
               data)
    for i, size in enumerate(_scaled(RANDOM_SIZES, scale)):
        ext = "bin" if i % 2 == 0 else "dat"
        _write(os.path.join(parts["random"], "random-%02d.%s" % (i, ext)),
               rng.randbytes(size))
    small_kinds = ("txt", "csv", "xml", "ini")
    for i in range(max(20, int(SMALL_COUNT * scale))):
        size = rng.randint(SMALL_MIN, SMALL_MAX)
        _write(os.path.join(parts["small"],
                            "doc-%04d.%s" % (i, small_kinds[i % 4])),
               _text(rng, vocabulary, size))
    with open(stamp_path, "w") as f:
        json.dump(stamp, f)
    return parts


def files(folder):
    """Sorted plain file names of a part folder."""
    return sorted(n for n in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, n)))


def size(folder):
    return sum(os.path.getsize(os.path.join(folder, n)) for n in files(folder))
