"""Reads a table's files, its database's lock file and a backup file from the
byte layouts alone and prints what it finds as "key value" lines.

usage: table_reader.py FOLDER TABLE SIGNATURE [BACKUP...]
"""
import hashlib
import struct
import sys
import zlib


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def i16(b, o):
    return struct.unpack_from("<h", b, o)[0]


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


def i64(b, o):
    return struct.unpack_from("<q", b, o)[0]


def text(b, o, capacity):
    n = min(b[o], capacity)
    return b[o + 1:o + 1 + n].decode("latin-1")


out = []


def emit(key, value):
    out.append("%s %s" % (key, value))


folder, table, signature = sys.argv[1], sys.argv[2], sys.argv[3]
digest = hashlib.md5(signature.encode()).digest()

# Data file: header, descriptors, records.
data = open("%s/%s.dat" % (folder, table), "rb").read()
emit("data.version", u8(data, 8))
emit("data.digest_ok", int(data[9:25] == digest))
emit("data.first_free", i32(data, 25))
emit("data.next_record", i32(data, 29))
emit("data.last_record_id", i32(data, 33))
emit("data.record_count", i32(data, 41))
record_length = u16(data, 45)
field_count = u16(data, 47)
emit("data.record_length", record_length)
emit("data.field_count", field_count)
emit("data.blob_fields", u16(data, 49))
block_size = i32(data, 51)
emit("data.blob_block_size", block_size)
emit("data.last_blob_id", i32(data, 55))
page_size = i32(data, 59)
emit("data.index_page_size", page_size)
emit("data.description", text(data, 71, 100))
emit("data.encrypted", u8(data, 172))
emit("data.pending", u8(data, 197))
emit("data.reserved_zero", int(data[198:512] == bytes(314)))
fields = []
for f in range(field_count):
    d = data[512 + 768 * f:512 + 768 * (f + 1)]
    field = {
        "number": i16(d, 0), "name": text(d, 2, 60), "type": d[164], "subtype": d[165],
        "size": u16(d, 166), "physical": u16(d, 169), "offset": u16(d, 172),
    }
    fields.append(field)
    for key in ("number", "name", "type", "subtype", "size", "physical", "offset"):
        emit("field.%d.%s" % (f + 1, key), field[key])
header_area = 512 + 768 * field_count
records = (len(data) - header_area) // record_length
emit("data.records_in_file", records)

blob = None
try:
    blob = open("%s/%s.blb" % (folder, table), "rb").read()
except FileNotFoundError:
    pass


def blob_chain(first, blob_id):
    parts, previous, number, total = [], 0, first, None
    ok = True
    while number:
        at = 512 + (number - 1) * block_size
        b = blob[at:at + block_size]
        prev, nxt, used, owner, size = i32(b, 0), i32(b, 4), u16(b, 8), i32(b, 10), i32(b, 14)
        ok = ok and prev == previous and owner == blob_id
        if total is None:
            total = size
        parts.append(b[18:18 + used])
        previous, number = number, nxt
    value = b"".join(parts)
    return value, ok and len(value) == total


for n in range(1, records + 1):
    r = data[header_area + (n - 1) * record_length:header_area + n * record_length]
    key = "record.%d" % n
    emit(key + ".status", r[0])
    emit(key + ".next_free", i32(r, 1))
    emit(key + ".record_id", i32(r, 5))
    emit(key + ".hash_ok", int(hashlib.md5(r[25:]).digest() == r[9:25]))
    for f in fields:
        o = f["offset"]
        present = r[o]
        value = r[o + 1:o + 1 + f["physical"]]
        if not present:
            emit("%s.%s" % (key, f["name"]), "null")
        elif f["type"] == 6:
            emit("%s.%s" % (key, f["name"]), i32(value, 0))
        elif f["type"] == 1:
            emit("%s.%s" % (key, f["name"]), value.split(b"\0")[0].decode("latin-1"))
        elif f["type"] == 3:
            first, blob_id = i32(value, 0), i32(value, 4)
            chain, ok = blob_chain(first, blob_id)
            emit("%s.%s.md5" % (key, f["name"]), hashlib.md5(chain).hexdigest())
            emit("%s.%s.chain_ok" % (key, f["name"]), int(ok))

if blob is not None:
    emit("blob.version", u8(blob, 8))
    emit("blob.digest_ok", int(blob[9:25] == digest))
    emit("blob.first_free", i32(blob, 25))
    emit("blob.next_block", i32(blob, 29))
    emit("blob.blocks_in_file", (len(blob) - 512) // block_size)

# Index file: header, descriptors, pages.
index = open("%s/%s.idx" % (folder, table), "rb").read()
emit("index.version", u8(index, 8))
emit("index.digest_ok", int(index[9:25] == digest))
emit("index.first_free", i32(index, 25))
pages = i32(index, 29) - 1
emit("index.pages", pages)
secondary = u8(index, 33)
emit("index.secondary", secondary)
slots = {}
for s in list(range(0, secondary + 1)) + [31]:
    d = index[512 + 768 * s:512 + 768 * (s + 1)]
    count = d[130]
    slot = {
        "name": text(d, 0, 60), "key_size": u16(d, 61), "unique": d[128], "compression": d[129],
        "fields": [i16(d, 259 + 2 * i) for i in range(count)], "no_stats": d[515],
        "root": i32(index, 34 + 4 * s), "second": i32(index, 162 + 4 * s),
    }
    slots[s] = slot
    for key in ("name", "key_size", "unique", "compression", "no_stats", "root", "second"):
        emit("slot.%d.%s" % (s, key), slot[key])
    emit("slot.%d.fields" % s, ",".join(str(x) for x in slot["fields"]))


def unpack_leaf(area, count, k, unique, mode):
    entries, at, previous = [], 0, b""
    size = 0
    for i in range(count):
        lead = trail = 0
        start = at
        if mode in (1, 3):
            lead = area[at]
            at += 1
        if mode in (2, 3):
            trail = area[at]
            at += 1
        split = (not unique) and mode != 1 and k - lead >= 5 and mode != 0
        end = k - 4 if split else k
        if mode == 0:
            key = area[at:at + k]
            at += k
        else:
            stored = area[at:at + end - lead - trail]
            at += end - lead - trail
            key = previous[:lead] + stored + bytes(trail)
            if split:
                key += area[at:at + 4]
                at += 4
        pointer = i32(area, at)
        at += 4
        size += at - start
        entries.append((key, pointer))
        previous = key
    return entries, size


for s, slot in slots.items():
    number = slot["root"]
    if not number:
        continue
    page = index[25088 + (number - 1) * page_size:25088 + number * page_size]
    kind, count, prev, nxt, packed = page[0], u16(page, 1), i32(page, 3), i32(page, 7), u16(page, 11)
    emit("page.%d.type" % number, kind)
    emit("page.%d.count" % number, count)
    emit("page.%d.prev" % number, prev)
    emit("page.%d.next" % number, nxt)
    emit("page.%d.packed" % number, packed)
    if kind in (2, 3):
        entries, size = unpack_leaf(page[13:], count, slot["key_size"], slot["unique"], slot["compression"])
        emit("page.%d.packed_ok" % number, int(slot["compression"] == 0 or size == packed))
        emit("page.%d.rest_zero" % number, int(page[13 + size:] == bytes(page_size - 13 - size)))
        for i, (key, pointer) in enumerate(entries):
            emit("page.%d.entry.%d" % (number, i + 1), "%s:%d" % (key.hex(), pointer))

# Lock file.
lock = open("%s/vellum.lck" % folder, "rb").read()
emit("lock.counter", i32(lock, 0))
length = i32(lock, 4)
emit("lock.size_ok", int(len(lock) == 4 + length))
names, at = [], 8
while at < len(lock):
    n = lock[at]
    names.append(lock[at + 1:at + 1 + n].decode("latin-1"))
    at += 1 + n
emit("lock.names", ",".join(names))


# Backup files: header and sections; each section must hold the table file's
# bytes exactly, plain or as zlib pieces after the compression tag.
tag = hashlib.md5(b"Vellum_COMP").digest()


def read_section(b, at, length):
    if b[at:at + 16] == tag:
        at += 17
        parts, done = [], 0
        while done < length:
            n = i32(b, at)
            piece = zlib.decompress(b[at + 4:at + 4 + n])
            parts.append(piece)
            done += len(piece)
            at += 4 + n
        return b"".join(parts), at, True
    return b[at:at + length], at + length, False


for number, path in enumerate(sys.argv[4:]):
    b = open(path, "rb").read()
    key = "backup.%d" % number
    emit(key + ".digest_ok", int(b[:16] == digest))
    emit(key + ".version", i64(b, 16))
    at = 32
    emit(key + ".description", text(b, at, 255))
    at += 1 + b[at]
    count = i32(b, at)
    at += 4
    tables = []
    for _ in range(count):
        tables.append(text(b, at, 255))
        at += 1 + b[at]
    emit(key + ".tables", ",".join(tables))
    for t in tables:
        for part in ("dat", "idx", "blb"):
            if part == "blb" and blob_fields == 0:
                continue
            name = text(b, at, 255)
            at += 1 + b[at]
            if part == "dat":
                blob_fields = i32(b, at)
                at += 4
            length = i64(b, at)
            at += 8
            content, at, compressed = read_section(b, at, length)
            actual = open("%s/%s" % (folder, name), "rb").read()
            emit("%s.%s.compressed" % (key, name), int(compressed))
            emit("%s.%s.same" % (key, name), int(content == actual and length == len(actual)))
        blob_fields = 0
    emit(key + ".end_ok", int(at == len(b)))

print("\n".join(out))
