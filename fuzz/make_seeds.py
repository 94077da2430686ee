#!/usr/bin/env python3
"""Writes the generated seed files of the fuzzers into fuzz/corpus/<name>/.

Every seed is made here from nothing but this script: small valid files of
each format, a few cut or bent copies. Run it from anywhere; it rewrites only
the files it makes.
"""
import base64
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(fuzzer, name, data):
    folder = os.path.join(ROOT, fuzzer)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- game logs ---------------------------------------------------------------

def text16(text):
    raw = text.encode()
    return struct.pack("<H", len(raw)) + raw


def action_log(actions, mode=7, version=2017022101, end=True):
    out = struct.pack("<IIQIIB", version, 1, 1234567, 89, 10, mode)
    out += text16("hero=crusader item0=rusted_blade item1=pine_buckler item2=none item3=none "
                  "perk=steadfast cosmetic=crusader_plain")
    out += struct.pack("<H", 1) + text16("crusader_level") + b"\x01" + struct.pack("<i", 2)
    out += text16("hero=witch item0=ashwood_staff item1=none item2=lucky_bone item3= "
                  "perk=quick_study portraitIndex=2")
    out += struct.pack("<H", 1) + text16("veteran") + b"\x00\x01"
    for player, turn, kind, rest in actions:
        out += struct.pack("<BHB", player, turn, kind) + rest
    if end:
        out += b"\xff"
    return out


def play(name, slot, argument):
    return text16(name) + bytes([slot, argument])


def game_logs():
    opening = [(0, 0, 0, b"\x00"), (1, 0, 0, b"\x05")]
    turns = opening + [(0, 1, 1, play("strike", 0, 0)), (0, 1, 2, play("rusted_blade", 0, 1)),
                       (0, 1, 3, b""), (1, 2, 1, play("hex_bolt", 1, 0)), (1, 2, 3, b""),
                       (0, 3, 3, b"")]
    write("game_log", "opening.bin", action_log(opening))
    write("game_log", "turns.bin", action_log(turns))
    write("game_log", "no_end_marker.bin", action_log(turns, end=False))
    write("game_log", "cut.bin", action_log(turns)[:-9])
    write("game_log", "unknown_mode.bin", action_log(opening, mode=200))
    text = action_log(turns)
    encoded = base64.b64encode(text)
    write("game_log", "ai_log.txt", b"--- AI GAME LOG ---\n" + encoded + b"\n---END GAME LOG---\n")
    write("game_log", "tavern_log_crlf.txt",
          b"--- TAVERN GAME LOG ---\r\n" + encoded + b"\r\n---END GAME LOG---")
    write("game_log", "bad_base64.txt", b"--- AI GAME LOG ---\n" + encoded[:-3] + b"*\n")


# ---- sound files ---------------------------------------------------------------

def tone(count, rate=8000, frequency=440.0, channels=1):
    samples = []
    for i in range(count):
        value = int(9000 * math.sin(2 * math.pi * frequency * i / rate))
        samples.extend([value] * channels)
    return samples


def wav(format_tag, channels, rate, bits, data, block_align=None, extra=b"", fact=None):
    block_align = block_align or channels * bits // 8
    byte_rate = rate * block_align
    fmt = struct.pack("<HHIIHH", format_tag, channels, rate, byte_rate, block_align, bits)
    if format_tag != 1:
        fmt += struct.pack("<H", len(extra)) + extra
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if fact is not None:
        chunks += b"fact" + struct.pack("<II", 4, fact)
    chunks += b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        chunks += b"\0"
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def mu_law(sample):
    sign = 0x80 if sample < 0 else 0
    magnitude = min(abs(sample), 32635) + 0x84
    exponent = 7
    while exponent > 0 and not magnitude & (0x4000 >> (7 - exponent)):
        exponent -= 1
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | (exponent << 4) | mantissa) & 0xFF


def a_law(sample):
    sign = 0x00 if sample < 0 else 0x80
    magnitude = min(abs(sample), 32767) >> 3
    if magnitude < 32:
        code = magnitude >> 1
    else:
        exponent = magnitude.bit_length() - 5
        code = (exponent << 4) | ((magnitude >> exponent) & 0x0F)
    return (sign | code) ^ 0x55


def ima_adpcm_block(channels, samples_per_channel):
    # A block of silence: each channel header (first sample 0, step index 0),
    # then nibbles of 0 (no change), four bytes per channel at a time.
    block = b""
    for _ in range(channels):
        block += struct.pack("<hBB", 0, 0, 0)
    groups = (samples_per_channel - 1) // 8
    block += b"\0" * (4 * channels * groups)
    return block


def mp3_frames(count, mono):
    # MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
    # Side information and main data all zero decode to silence.
    header = bytes([0xFF, 0xFB, 0x90, 0xC4 if mono else 0x44])
    return (header + b"\0" * 413) * count


def sounds():
    pcm16 = tone(800)
    write("sound_decoder", "pcm16_mono.wav",
          wav(1, 1, 8000, 16, struct.pack("<%dh" % len(pcm16), *pcm16)))
    stereo = tone(400, channels=2)
    write("sound_decoder", "pcm16_stereo.wav",
          wav(1, 2, 22050, 16, struct.pack("<%dh" % len(stereo), *stereo)))
    write("sound_decoder", "pcm8_mono.wav",
          wav(1, 1, 11025, 8, bytes((s >> 8) + 128 for s in tone(600))))
    surround = tone(200, channels=6)
    write("sound_decoder", "pcm16_six_channels.wav",
          wav(1, 6, 8000, 16, struct.pack("<%dh" % len(surround), *surround)))
    write("sound_decoder", "mu_law.wav", wav(7, 1, 8000, 8, bytes(mu_law(s) for s in tone(500))))
    write("sound_decoder", "a_law.wav", wav(6, 1, 8000, 8, bytes(a_law(s) for s in tone(500))))
    per_block = 505
    ima = ima_adpcm_block(1, per_block) * 3
    write("sound_decoder", "ima_adpcm.wav",
          wav(0x11, 1, 8000, 4, ima, block_align=256, extra=struct.pack("<H", per_block),
              fact=per_block * 3))
    write("sound_decoder", "mp3_stereo.mp3", mp3_frames(6, mono=False))
    tag = b"ID3\x03\x00\x00\x00\x00\x00\x0a" + b"\0" * 10
    write("sound_decoder", "mp3_mono_tagged.mp3", tag + mp3_frames(4, mono=True))
    write("sound_decoder", "mp3_in_wav.wav",
          wav(0x55, 1, 44100, 0, mp3_frames(3, mono=True), block_align=1,
              extra=struct.pack("<HIHHH", 1, 2, 417, 1, 1393)))
    write("sound_decoder", "cut_header.wav", wav(1, 1, 8000, 16, b"\0" * 64)[:30])


# ---- atlas pages -----------------------------------------------------------------

def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(width, height, color_type, pixel, depth=8, palette=None, trns=None, interlaced=False):
    """An image of one pixel value (its bytes), rows filtered with filter 0."""
    raw = b""
    if interlaced:
        for x0, y0, dx, dy in ADAM7:
            columns = len(range(x0, width, dx))
            for _ in range(y0, height, dy):
                if columns:
                    raw += b"\0" + pixel * columns
    else:
        for _ in range(height):
            raw += b"\0" + pixel * width
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlaced else 0)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
    if palette is not None:
        out += png_chunk(b"PLTE", palette)
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    out += png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b"")
    return out


# The usual luminance tables of baseline JPEG: DC category 0 is "00", the
# AC end of block "1010".
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALUES = [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA]


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(width, height, components=3, subsampled=False, restart=0):
    """A baseline JPEG of flat mid grey: every block is DC difference 0 and
    an end of block."""
    out = b"\xff\xd8" + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    sampling = [0x22 if subsampled and c == 0 else 0x11 for c in range(components)]
    frame = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        frame += bytes([c + 1, sampling[c], 0])
    out += segment(0xC0, frame)
    out += segment(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_VALUES))
    out += segment(0xC4, b"\x10" + bytes(AC_BITS) + bytes(AC_VALUES))
    if restart:
        out += segment(0xDD, struct.pack(">H", restart))
    scan = bytes([components])
    for c in range(components):
        scan += bytes([c + 1, 0x00])
    out += segment(0xDA, scan + b"\x00\x3f\x00")
    mcu = 16 if subsampled else 8
    mcus = ((width + mcu - 1) // mcu) * ((height + mcu - 1) // mcu)
    blocks_per_mcu = (4 if subsampled else 1) + (components - 1)
    bits = "001010" * blocks_per_mcu * mcus
    bits += "1" * (-len(bits) % 8)
    for i in range(0, len(bits), 8):
        byte = int(bits[i:i + 8], 2)
        out += bytes([byte]) + (b"\0" if byte == 0xFF else b"")
    return out + b"\xff\xd9"


def pages():
    write("atlas_images", "rgba.png", png(5, 3, 6, b"\x10\x80\xf0\x80"))
    write("atlas_images", "rgb.png", png(4, 4, 2, b"\x20\x40\x60"))
    write("atlas_images", "grey.png", png(3, 7, 0, b"\x99"))
    write("atlas_images", "grey_alpha.png", png(2, 2, 4, b"\x40\x80"))
    palette = b"\xff\x00\x00\x00\xff\x00\x00\x00\xff"
    write("atlas_images", "palette.png", png(4, 2, 3, b"\x01", palette=palette))
    write("atlas_images", "palette_transparent.png",
          png(4, 2, 3, b"\x02", palette=palette, trns=b"\xff\x80\x00"))
    write("atlas_images", "interlaced.png", png(9, 9, 6, b"\x01\x02\x03\x04", interlaced=True))
    write("atlas_images", "sixteen_bits.png", png(2, 2, 2, b"\x00\x01" * 3, depth=16))
    write("atlas_images", "cut.png", png(8, 8, 6, b"\x05\x06\x07\x08")[:60])
    write("atlas_images", "flat.jpg", jpeg(16, 8))
    write("atlas_images", "subsampled.jpg", jpeg(20, 18, subsampled=True))
    write("atlas_images", "restart_interval.jpg", jpeg(8, 8, restart=1)[:-2] + b"\xff\xd9")
    write("atlas_images", "grey.jpg", jpeg(8, 8, components=1))
    write("atlas_images", "cut.jpg", jpeg(24, 24)[:200])


# ---- the updater -------------------------------------------------------------------

def updater():
    write("updater_index", "packs.xml",
          b'<content binary_version="40">\n'
          b'  <pack name="game.pak" file_version="7" format_version="1" size="120"'
          b' sha256="abababababababababababababababababababababababababababababababab"/>\n'
          b'  <pack name="client_hd.pak" file_version="3" format_version="39" size="86"'
          b' sha256="CDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCDCD"/>\n'
          b'  <pack name="future.pak" file_version="3" format_version="41" size="86"/>\n'
          b'  <note>ignored</note>\n'
          b'</content>\n')
    write("updater_index", "newer_binary.xml",
          b'<content binary_version="+41"><pack name="a.pak" file_version=" 2" '
          b'format_version="1" size="4294967295" sha256="1212121212121212121212121212121212121212121212121212121212121212"/><pack name="b.pak" '
          b'file_version="1" format_version="1" size="2" sha256="xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"/></content>')
    write("updater_index", "bad_names.xml",
          b'<content><pack name="../up.pak" file_version="1" format_version="1" size="9"/>'
          b'<pack name="dir/x.pak" file_version="1" format_version="1" size="9"/>'
          b'<pack name="x.zip" file_version="1" format_version="1" size="9"/>'
          b'<pack name="incomplete.pak" file_version="1"/></content>')
    write("updater_index", "wrong_root.xml", b"<index><pack/></index>")
    write("updater_index", "not_xml.txt", b"<content binary_version=\"1\"><pack")
    # Downloads: blob packs that tools/pack wrote for the blob fuzzer.
    blobs = os.path.join(ROOT, "blob_package")
    for name in sorted(os.listdir(blobs)):
        with open(os.path.join(blobs, name), "rb") as source:
            pack = source.read()
        base = os.path.splitext(name)[0]
        write("update_pack", base + "_fresh", b"\x00" + pack)
        write("update_pack", base + "_resumed", b"\x90" + pack)
    with open(os.path.join(blobs, "small.pak"), "rb") as source:
        pack = bytearray(source.read())
    pack[-1] ^= 1
    write("update_pack", "bad_digest", b"\x00" + bytes(pack))
    write("update_pack", "short_header", b"\x40" + bytes(pack[:20]))


# ---- the network channel -----------------------------------------------------------

def hello(length=46, version=7, public=bytes([9]) + bytes(31), nonce=b"\x01\x02\x03\x04\x05\x06\x07\x08"):
    return struct.pack("<HI", length, version) + public + nonce


def frame(kind, payload):
    return struct.pack("<H", 3 + len(payload)) + bytes([kind]) + payload


def channel():
    frames = frame(1, b"hello") + frame(254, b"") + frame(7, bytes(range(40)))
    write("network_channel", "frames", hello() + frames)
    write("network_channel", "large_frame", hello() + frame(9, bytes(range(256)) * 12) + frame(2, b"x"))
    write("network_channel", "full_buffer", hello() + frame(3, bytes(32765)) + frame(4, b"after"))
    write("network_channel", "partial_frame", hello() + frames + frame(5, b"cut here")[:6])
    write("network_channel", "length_too_short", hello() + frame(1, b"ok") + b"\x02\x00\x01")
    write("network_channel", "length_too_long", hello() + b"\x41\x9c" + bytes(40))
    write("network_channel", "wrong_version", hello(version=6) + frames)
    write("network_channel", "wrong_hello_length", hello(length=45) + frames)
    write("network_channel", "small_order_key", hello(public=bytes(32)) + frames)
    write("network_channel", "cut_hello", hello()[:20])


# ---- fonts -------------------------------------------------------------------------

def simple_glyph(contours):
    """A TrueType glyph of straight on-curve contours (lists of points)."""
    points = [point for contour in contours for point in contour]
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for contour in contours:
        end += len(contour)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0) + b"\x01" * len(points)
    previous = 0
    for x in xs:
        out += struct.pack(">h", x - previous)
        previous = x
    previous = 0
    for y in ys:
        out += struct.pack(">h", y - previous)
        previous = y
    return out


def composite_glyph(parts, box):
    out = struct.pack(">hhhhh", -1, *box)
    for index, (glyph, dx, dy) in enumerate(parts):
        flags = 0x0001 | 0x0002 | (0x0020 if index + 1 < len(parts) else 0)
        out += struct.pack(">HHhh", flags, glyph, dx, dy)
    return out


def name_table(family, subfamily):
    strings = [(1, family), (2, subfamily), (4, family + " " + subfamily)]
    records = b""
    data = b""
    for name_id, text in strings:
        raw = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(raw), len(data))
        data += raw
    return struct.pack(">HHH", 0, len(strings), 6 + len(records)) + records + data


def cmap_table(segments):
    """Format 4 over (first, last, first glyph) segments, plus the final one."""
    segments = segments + [(0xFFFF, 0xFFFF, None)]
    count = len(segments)
    ends = b"".join(struct.pack(">H", last) for _, last, _ in segments)
    starts = b"".join(struct.pack(">H", first) for first, _, _ in segments)
    deltas = b"".join(struct.pack(">H", ((glyph - first) if glyph is not None else 1) & 0xFFFF)
                      for first, _, glyph in segments)
    ranges = b"\0\0" * count
    search = 2 ** int(math.log2(count))
    body = struct.pack(">HHHH", count * 2, search * 2, int(math.log2(count)), (count - search) * 2)
    body += ends + b"\0\0" + starts + deltas + ranges
    subtable = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable


def font_tables(family, subfamily, bold):
    square = [(100, 0), (100, 700), (600, 700), (600, 0)]
    glyphs = [
        simple_glyph([[(50, 0), (50, 750), (450, 750), (450, 0)]]),  # .notdef
        b"",  # space
        simple_glyph([[(0, 0), (350, 700), (700, 0)]]),  # A
        simple_glyph([square, [(200, 100), (500, 100), (500, 600), (200, 600)]]),  # B
        composite_glyph([(2, 0, 0), (3, 300, 0)], (0, 0, 900, 700)),  # C
    ]
    glyf = b""
    offsets = []
    for glyph in glyphs:
        offsets.append(len(glyf))
        glyf += glyph + b"\0" * (len(glyph) % 2)
    offsets.append(len(glyf))
    loca = b"".join(struct.pack(">H", offset // 2) for offset in offsets)
    advances = [500, 250, 700, 700, 1000]
    hmtx = b"".join(struct.pack(">Hh", advance, 0) for advance in advances)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                       0, 0, 0, 0, 1000, 750, 1 if bold else 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0,
                       0, 0, 0, 0, 0, len(glyphs))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 8, 2, 7, 3, 2, 0, 0, 0, 0, 0,
                       0, 2, 1)
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    cmap = cmap_table([(0x20, 0x20, 1), (0x41, 0x43, 2)])
    return {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
            b"loca": loca, b"maxp": maxp, b"name": name_table(family, subfamily), b"post": post}


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt(tables, base=0):
    """One font's offset table and tables, laid out from file offset `base`."""
    tags = sorted(tables)
    count = len(tags)
    search = 2 ** int(math.log2(count))
    header = struct.pack(">IHHHH", 0x00010000, count, search * 16, int(math.log2(count)),
                         (count - search) * 16)
    offset = base + 12 + 16 * count
    records = b""
    body = b""
    for tag in tags:
        data = tables[tag]
        records += tag + struct.pack(">III", checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return header + records + body


def fonts():
    regular = sfnt(font_tables("Fuzz Sans", "Regular", False))
    write("font", "regular.ttf", regular)
    write("font", "bold.ttf", sfnt(font_tables("Fuzz Sans", "Bold", True)))
    # A collection of two faces, each laid out after the header.
    first = sfnt(font_tables("Fuzz Sans", "Regular", False), 20)
    second = sfnt(font_tables("Fuzz Sans", "Bold", True), 20 + len(first))
    write("font", "collection.ttc", b"ttcf" + struct.pack(">III", 0x00010000, 2, 20) +
          struct.pack(">I", 20 + len(first)) + first + second)
    write("font", "cut.ttf", regular[:200])


# ---- scene and entity descriptions -------------------------------------------------

SPRITE = (b'<sprite name="icon" atlas="fuzz_atlas" size="32 32" center_pivot="true" '
          b'alpha_hit_test="true" initial_state="idle">\n'
          b'  <values><color>1 0.5 0.25 1</color><position>10 20 0</position>'
          b'<scale>2 2 1</scale></values>\n'
          b'  <states>\n'
          b'    <state name="idle">\n'
          b'      <state_entered><set_channel channel="alpha">0.5</set_channel></state_entered>\n'
          b'      <animation channel="rotation" constant_interval="0.5" loop="true">'
          b'<keys>0 90 180</keys></animation>\n'
          b'      <auto_orient/>\n'
          b'      <channel_value channel="alpha" value="1"><transition>gone</transition>'
          b'</channel_value>\n'
          b'    </state>\n'
          b'    <state name="gone"/>\n'
          b'  </states>\n'
          b'</sprite>\n')

PARTICLES = (b'<particles name="sparks" atlas="fuzz_atlas" additive="1" auto_rotate="1" '
             b'runup_time="0.5" runup_interval="0.1" max_particles="50" '
             b'emission_shape="circle">\n'
             b'  <values><rate>40</rate><lifespan>0.5</lifespan><lifespan_var>0.25</lifespan_var>'
             b'<init_lin_speed>100</init_lin_speed><emit_angle_var>360</emit_angle_var>'
             b'<emission_radius>8</emission_radius><gravity>0 200</gravity></values>\n'
             b'  <particle_anim channel="alpha" constant_interval="1" timing="lifespan">'
             b'<keys>1 0</keys></particle_anim>\n'
             b'  <particle_anim channel="linear_speed" constant_interval="0.5" timing="seconds">'
             b'<keys>1 2 0.5</keys></particle_anim>\n'
             b'</particles>\n')

WIDGETS = (b'<button name="ok" size="120 40"/>\n'
           b'<slider name="volume"/>\n'
           b'<scroll_bar name="bar"/>\n'
           b'<nine_patch name="frame" atlas="fuzz_atlas" prefix="panel" size="200 100"/>\n'
           b'<text_area name="label" font_name="Sans" font_size="14" word_wrap="true" '
           b'horizontal_align="center" window_size="100 40">\\81\\ff\\00\\00\\ffred\\82 text</text_area>\n'
           b'<radio_group name="choice"/>\n'
           b'<scroll_view name="list" size="100 200"><entity name="content"/></scroll_view>\n')


def scene(body, attributes=b""):
    return (b'<scene' + attributes + b'>\n  <layer type="2d" name="main">\n' + body +
            b'  </layer>\n  <layer type="2d" name="overlay" enabled="0" modal="1">'
            b'<entity name="curtain"/></layer>\n</scene>\n')


def descriptions():
    data = os.path.join(os.path.dirname(ROOT), "..", "data", "base")
    with open(os.path.join(data, "test_scene.xml"), "rb") as source:
        write("scene_description", "test_scene.xml", source.read())
    write("scene_description", "sprites_and_particles.xml", scene(SPRITE + PARTICLES))
    write("scene_description", "widgets.xml", scene(WIDGETS))
    write("scene_description", "references.xml",
          scene(b'<entity_ref name="b" file="button.xml"/>\n<entity_ref file="missing.xml"/>\n'
                b'<entity_ref file="fuzz_scene.xml" pack="base.pak"/>\n'))
    write("scene_description", "script_functions.xml",
          scene(b'<entity name="panel"><children><entity name="content"/></children></entity>\n',
                b' script_file="test_scene.lua" message_script_func="OnTestSceneMessage" '
                b'script_init_func="OnTestSceneStart"'))
    write("scene_description", "unknown_type.xml", scene(b'<dragon name="x"/>\n'))
    write("scene_description", "not_a_scene.xml", b"<layer type='3d'/>")
    write("scene_description", "broken.xml", scene(SPRITE)[:150])

    for name in ("button.xml", "slider.xml", "scroll_bar.xml"):
        with open(os.path.join(data, name), "rb") as source:
            write("entity_description", name, source.read())
    write("entity_description", "sprite.xml", SPRITE)
    write("entity_description", "particles.xml", PARTICLES)
    write("entity_description", "widgets.xml",
          b'<entity name="box">\n<children>\n' + WIDGETS + b'</children>\n</entity>\n')
    write("entity_description", "self_reference.xml",
          b'<entity name="loop"><children><entity_ref file="fuzz_entity.xml"/></children>'
          b'</entity>\n')
    write("entity_description", "bad_emission_shape.xml",
          PARTICLES.replace(b'"circle"', b'"torus"'))


# ---- play material -------------------------------------------------------------------

def material_files():
    """The XML files of the sample play material, sorted as the fuzzer sorts them."""
    data = os.path.join(os.path.dirname(ROOT), "..", "data", "game")
    return sorted(name for name in os.listdir(data) if name.endswith(".xml"))


def play_material():
    """Each file of the sample play material as shipped, under its index."""
    data = os.path.join(os.path.dirname(ROOT), "..", "data", "game")
    files = material_files()
    for index, name in enumerate(files):
        with open(os.path.join(data, name), "rb") as source:
            text = source.read()
        write("play_material", name, bytes([index]) + text)
    write("play_material", "decks_cut.xml",
          bytes([files.index("decks.xml")]) + b"<decks><deck id=\"crusader\"")
    write("play_material", "items_empty.xml", bytes([files.index("items.xml")]) + b"<items/>")


# ---- feedback messages of an online duel ------------------------------------------

def record(kind, player, payload):
    return struct.pack("<BBH", kind, player, len(payload)) + payload


def server_frame(kind, payload):
    """A record of the feedback fuzzer's input: u16 payload length, type, payload."""
    return struct.pack("<HB", len(payload), kind) + payload


def start_game(kind, messages, player1=True):
    own = (b"Ann", b"hero=crusader item0=rusted_blade", b"")
    other = (b"Bo", b"hero=witch item0=ashwood_staff", b"crown")
    payload = struct.pack("<Q", 77)
    for name, config, reward in (own, other):
        payload += struct.pack("<BBBBHBB", len(name), len(config), 0, len(reward), 1200, 3, 1)
    payload += struct.pack("<BHQ", 1 if player1 else 0, len(messages), 25000)
    for text in own + other:
        payload += text
    return server_frame(kind, payload + messages)


def hand_card(owner, card):
    return struct.pack("<BBBBI", owner, card, 1, 2, 0)


def game_over_record(player, winner, turns, rewards=b""):
    return record(31, player, struct.pack("<BHhhhh", winner, turns, 0, 30, 12, 28) + rewards)


def feedback():
    opening = (record(1, 1, bytes([3, 10, 11, 12])) + record(5, 1, struct.pack("<H", 1)) +
               record(30, 2, struct.pack("<H", 57)) + record(36, 0, b""))
    more = (record(9, 2, struct.pack("<BHHBIB", 1, 4, 30, 1, 0, 255) + text16("")) +
            record(35, 1, struct.pack("<IB", 0, 1) + text16("ab") + text16("cd")))
    game_over = game_over_record(1, 0, 12) + game_over_record(2, 0, 12, struct.pack("<BHB", 0, 25, 1))
    write("feedback_messages", "rejoin_and_more",
          start_game(3, opening) + server_frame(1, more) + server_frame(1, game_over))
    write("feedback_messages", "start_as_player2",
          start_game(0, opening + more, player1=False) + server_frame(254, b"") +
          server_frame(1, game_over[:3]) + server_frame(1, game_over[3:]))
    write("feedback_messages", "split_records",
          start_game(0, b"") + server_frame(1, more[:2]) + server_frame(1, more[2:9]) +
          server_frame(1, more[9:]))
    write("feedback_messages", "draw_without_payload", start_game(0, record(31, 1, b"")))
    write("feedback_messages", "bad_start_lengths", start_game(0, opening)[:40])
    write("feedback_messages", "server_errors", start_game(0, b"") + server_frame(200, b""))
    write("feedback_messages", "last_error", start_game(3, b"") + server_frame(207, b""))


def payload_context(local_second, hands, decks):
    """The context bytes of the reader fuzzer's input."""
    return bytes([1 if local_second else 0, hands[0] | hands[1] << 4, decks[0], decks[1]])


def feedback_payloads():
    sync = (struct.pack("<18h", *range(18)) + struct.pack("<BBBHB", 1, 100, 2, 5, 0) * 4 +
            bytes([3, 20]) + hand_card(1, 3) + hand_card(1, 5) + hand_card(0, 12))
    opening = (record(1, 1, bytes([3, 1, 2, 3])) + record(1, 2, bytes([4, 9, 10, 11, 12])) +
               record(47, 2, bytes([0, 1])) + record(2, 1, bytes([2, 7])) + record(2, 2, b""))
    turn = (record(5, 1, struct.pack("<H", 1)) + record(4, 1, hand_card(1, 5)) +
            record(7, 1, bytes([1, 1, 1, 2, 0])) + record(8, 1, bytes([1])) +
            record(11, 1, bytes([1]) + text16("+2 damage.")) +
            record(9, 1, struct.pack("<BHHBIB", 2, 6, 24, 1, 0, 1) + text16("rusted_blade")) +
            record(30, 2, struct.pack("<H", 24)) +
            record(10, 1, struct.pack("<BHHIB", 1, 3, 30, 0, 0) + text16("crusader/Rally")) +
            record(21, 2, struct.pack("<B", 0) + text16("witch/Wither") +
                   struct.pack("<IbbBBB", 1, 2, 3, 2, 0, 0) + text16("Hexed 3.")) +
            record(26, 2, struct.pack("<Iii", 1, 4, 0)) + record(3, 1, sync) +
            record(38, 1, text16("actionPoints") + struct.pack("<i", 2)) + record(36, 0, b"") +
            record(6, 1, struct.pack("<HB", 1, 0)))
    reveal = record(19, 2, bytes([4]) + hand_card(1, 9) + hand_card(1, 10) + hand_card(1, 11) +
                    hand_card(0, 1))
    cards = (record(16, 2, bytes([1])) + record(17, 2, bytes([1])) + record(18, 1, bytes([255, 4, 1])) +
             record(20, 1, bytes([254, 4, 0])) + record(37, 1, bytes([1, 1])))
    end = (record(35, 0, struct.pack("<IB", 0, 255) + text16("") + text16("Crusader wins.")) +
           game_over_record(1, 0, 12, struct.pack("<BHB", 0, 25, 1) + struct.pack("<BHhB", 1, 1500, -12, 3) +
                     struct.pack("<BBH", 2, 4, 100) + text16("Iron") + bytes([8]) +
                     struct.pack("<BH", 9, 7)) +
           game_over_record(2, 0, 12, bytes([6]) + text16("lucky_bone") + bytes([7]) + text16("gem") + bytes([2])))
    write("feedback_payloads", "a_whole_duel",
          payload_context(False, (0, 0), (10, 12)) + opening + turn + reveal + cards + end)
    write("feedback_payloads", "as_the_second_player",
          payload_context(True, (0, 0), (12, 10)) + opening + turn + end)
    write("feedback_payloads", "full_hands", payload_context(False, (7, 7), (10, 12)) +
          record(4, 1, hand_card(1, 1)) + record(20, 2, bytes([0, 1, 0])) + record(16, 1, bytes([8])))
    write("feedback_payloads", "cut_and_unknown", payload_context(False, (3, 3), (10, 12)) +
          record(27, 1, b"abc") + record(31, 0, b"\x01") + record(3, 1, sync[:40]) + turn[:25])



def hero_config():
    write("hero_config", "server_copy.json",
          b'{"__selected": "crusader", "crusader": {"items": ["rusted_blade", "", "", ""], '
          b'"perk": "steadfast", "cosmetic": "crusader_frost", "portraitIndex": 1}}')
    write("hero_config", "hostile_fields.json",
          b'{"__selected": "witch", "witch": {"items": [1, 2, 3, 4], "perk": 5, "cosmetic": {}, '
          b'"portraitIndex": -1}, "assassin": {"portraitIndex": 4294967296}, '
          b'"pirate": {"portraitIndex": 1e30}}')
    write("hero_config", "wrong_kinds.json",
          b'{"berserker": {"items": "none", "portraitIndex": 2.5}, "dragon": {}}')
    write("hero_config", "nested.json", b"[" * 16)

def atlas_slot(name, x, y, w, h, px, py, extra=b""):
    return (b'  <slot name="%s" x="%s" y="%s" width="%s" height="%s" px_width="%d" px_height="%d"%s/>\n'
            % (name, x, y, w, h, px, py, extra))


def atlas_descriptions():
    # The form the art tool writes, then pages, pivots and broken slots.
    slots = (atlas_slot(b"button_up", b"0.00000000", b"0.00000000", b"0.50000000", b"0.50000000", 2, 2) +
             atlas_slot(b"button_down", b"0.50000000", b"0.00000000", b"0.50000000", b"0.50000000", 2, 2) +
             atlas_slot(b"button_up", b"0", b"0.5", b"1", b"0.5", 4, 2))
    write("atlas_description", "art_tool.xml", b'<atlas num_pages="1">\n' + slots + b"</atlas>\n")
    write("atlas_description", "pages.xml",
          b'<atlas num_pages="4" num_slots="3">\n' +
          atlas_slot(b"a", b"0", b"0", b"1", b"1", 4, 4, b' page="3" pivot="center"') +
          atlas_slot(b"b", b"0.25", b"0.25", b"0.5", b"0.5", 2, 2, b' page="1" pivot="0.5 1"') +
          atlas_slot(b"", b"0", b"0", b"1", b"1", 4, 4, b' page="0"') + b"</atlas>\n")
    write("atlas_description", "bad_page.xml",
          b'<atlas num_pages="2">\n' + atlas_slot(b"a", b"0", b"0", b"1", b"1", 4, 4, b' page="2"') +
          b"</atlas>\n")
    write("atlas_description", "bad_pivot.xml",
          b'<atlas>\n' + atlas_slot(b"a", b"0", b"0", b"1", b"1", 4, 4, b' pivot="left"') + b"</atlas>\n")
    write("atlas_description", "huge_counts.xml",
          b'<atlas num_pages="99999999999" num_slots="9223372036854775807"/>')
    write("atlas_description", "no_atlas.xml", b"<?xml version='1.0'?><!-- none --><tips/>")
    write("atlas_description", "cut.xml", (b'<atlas num_pages="1">\n' + slots)[:90])
    data = os.path.join(os.path.dirname(ROOT), "..", "data", "client")
    with open(os.path.join(data, "tips.xml"), "rb") as source:
        write("atlas_description", "tips.xml", source.read())
    write("atlas_description", "tips_mixed.xml",
          b"<!-- c --><tips><tip>one</tip>text<other>x</other><tip/><tip><![CDATA[<b>]]></tip></tips>")
    write("atlas_description", "not_tips.xml", b"<tip>alone</tip>")


def web_replies():
    # One byte picks the reader (0 catalogue, 1 inbox, 2 mission seed, 3 account
    # stats, 4 dates, 5 hero loadouts, 6 and on the menu's replies), then the
    # reply's JSON text.
    big = b"9223372036854775807"
    items = (b'{"status": "success", "items": [{"itemID": "store_box_sturdy", "category": "box",'
             b' "sortKey": 3, "enabled": true, "price": 499, "boxCount": 5, "discount": 20,'
             b' "discountExpires": 3600, "dataVersion": 2, "gameItems": ["rusted_blade"]},'
             b' {"itemID": "skin", "category": "skin", "cosmeticData": "crusader_frost",'
             b' "portraitIndex": -1, "price": ' + big + b', "boxCount": -' + big + b','
             b' "discount": 1, "discountExpires": ' + big + b', "sortKey": 1e300}]}')
    write("web_replies", "catalogue.json", b"\x00" + items)
    write("web_replies", "catalogue_wrong_kinds.json",
          b'\x00{"status": "success", "items": [7, {"price": "12", "gameItems": {"a": 1}}]}')
    player = (b'{"status": "success", "broadcastMsgs": [{"msgID": 9, "subject": "News",'
              b' "body": "\x81\xff", "date": "2024-03-09T12:00:00"}], "playerData": {'
              b'"inventory": ["rusted_blade"], "lastReadMessageID": 3, "messages": [{"msgID": 4,'
              b' "subject": "Hi", "body": "Hello", "date": {"$date": "2024-02-30T25:61:61"}},'
              b' {"msgID": 0, "subject": "", "body": "x"}], "stats": {"gold": 25,'
              b' "crusader_level": ' + big + b', "perk_steadfast": -' + big + b','
              b' "shards": 1.5e300, "common_box": "3", "tutorial_claimed_rewards": true},'
              b' "heroConfigs": {"__selected": "crusader", "crusader": {"items": ["rusted_blade",'
              b' "", "", ""], "perk": "steadfast", "portraitIndex": 4294967295}},'
              b' "currentSeason": {"name": "Ash", "endTS": "2024-03-09T12:00:00",'
              b' "startTS": {"$date": 5}}}}')
    for selector, name in enumerate(["", "inbox", "", "stats", "dates", "hero_configs"]):
        if name:
            write("web_replies", "player_data_" + name + ".json", bytes([selector]) + player)
    write("web_replies", "mission.json",
          b'\x02{"status": "success", "playerGoesFirst": false,'
          b' "seed": "00000000000000010000000000000002"}')
    write("web_replies", "mission_short_seed.json", b'\x02{"status": "success", "seed": "abc"}')
    write("web_replies", "too_deep.json", b"\x01" + b"[" * 600)
    menu_replies(big)


def menu_replies(big):
    # The menu's replies in the shapes the web API peer sends them
    # (tools/local_server/web_api_peer_*.cpp), then bent: 6 ladder, 7 lobby
    # list, 8 arena, 9 coffers, 10 daily quests and the season reward.
    def seed(selector, name, text):
        write("web_replies", name + ".json", bytes([selector]) + text)

    seed(6, "ladder", b'{"status": "success", "position": 2, "ladder": [{"position": 1,'
         b' "premium": true, "displayName": "Bo", "rating": 1700, "winRatio": 12},'
         b' {"position": 2, "premium": false, "displayName": "Ada", "rating": 1500,'
         b' "winRatio": 0}]}')
    seed(6, "ladder_bent", b'{"status": "success", "position": -' + big + b', "ladder": [7,'
         b' {"position": ' + big + b', "premium": "yes", "displayName": "\x81\xff\x91a\x91",'
         b' "rating": 1e300, "winRatio": "12"}, {"position": 0}]}')
    seed(7, "lobby_list", b'{"status": "success", "lobbyList": [{"name": "Lobby 0",'
         b' "lobbyID": 1000, "hasPassword": false}, {"name": "Lobby 1", "lobbyID": 1001,'
         b' "hasPassword": true}]}')
    seed(7, "lobby_list_bent", b'{"status": "success", "lobbyList": [{"name": 5,'
         b' "lobbyID": -1, "hasPassword": 1}, {"lobbyID": ' + big + b'}, {"lobbyID": 1.5},'
         b' "x", {"name": "\x81\xff", "lobbyID": 0}]}')
    offers = b", ".join(
        b'{"goldPrice": %d, "goldWinReward": %d, "goldLoseReward": %d, "cashWinReward": 0,'
        b' "cashLoseReward": 0, "storeItemID": ""}' % (100 * i, 180 * i, 20 * i)
        for i in range(1, 5))
    offers += (b', {"goldPrice": 0, "goldWinReward": 0, "goldLoseReward": 0, "cashWinReward": 900,'
               b' "cashLoseReward": 100, "storeItemID": "arena_ticket_premium"}')
    seed(8, "arena", b'{"status": "success", "arenaTickets": [' + offers + b'],'
         b' "ticketID": 2, "goldPrice": 200, "winReward": 360, "loseReward": 40,'
         b' "goldAfter": 50, "playerData": {"stats": {"gold": 250, "arena_ticket_id": 2,'
         b' "arena_ticket_price": 200, "arena_reward_win": 360}}}')
    seed(8, "arena_bent", b'{"status": "success", "arenaTickets": [{"goldPrice": 1e300},'
         b' {"goldPrice": -1}], "ticketID": ' + big + b', "goldAfter": -1e300,'
         b' "playerData": {"stats": {"arena_ticket_id": ' + big + b','
         b' "arena_ticket_price": 1e300, "gold": "7"}}}')
    seed(8, "arena_one_offer", b'{"status": "success", "arenaTickets": [{"goldPrice": 1}],'
         b' "ticketID": 1}')
    seed(9, "coffers", b'{"status": "success", "items": ["rusted_blade"],'
         b' "shardedItems": ["cutlass"], "goldAfter": 0, "chestType": "common_box",'
         b' "boxesAfter": 10, "playerData": {"stats": {"common_box": 9, "epic_box": 0,'
         b' "legendary_box": 1, "shards": 5}}}')
    seed(9, "coffers_bent", b'{"status": "success", "items": ["a", "b", "c"],'
         b' "shardedItems": ["d", 5, {"e": 1}], "chestType": "gold", "boxesAfter": -' + big +
         b', "playerData": {"stats": {"common_box": ' + big + b', "epic_box": ' + big +
         b', "legendary_box": -' + big + b'}}}')
    seed(9, "coffers_wrong_kinds", b'{"status": "success", "items": "rusted_blade",'
         b' "shardedItems": 3, "chestType": ["common_box"]}')
    seed(10, "quests", b'{"status": "success", "rerolledQuestIndex": 1, "playerData": {'
         b'"stats": {"daily_quest_id_1": "win_games", "daily_quest_val_1": 1,'
         b' "daily_quest_completed_1": 0, "daily_quest_given_1": 1700000000},'
         b' "previousSeason": {"hasReward": true, "name": "Ash", "rankAchieved": 3,'
         b' "nextRank": 2, "boxName": "Epic", "goldReward": 500, "overlay": "season_1"}}}')
    seed(10, "quests_bent", b'{"status": "success", "rerolledQuestIndex": ' + big + b','
         b' "playerData": {"stats": {"daily_quest_val_2": 1e300, "daily_quest_id_3": 7},'
         b' "previousSeason": {"name": "\x81\xff", "rankAchieved": -' + big + b','
         b' "boxName": "\x91atlas/slot\x91", "goldReward": ' + big + b'}}}')
    seed(10, "quests_no_season", b'{"status": "success", "rerolledQuestIndex": -1,'
         b' "playerData": {"previousSeason": [1]}}')


def main():
    game_logs()
    feedback()
    feedback_payloads()
    play_material()
    descriptions()
    fonts()
    channel()
    sounds()
    pages()
    updater()
    hero_config()
    atlas_descriptions()
    web_replies()


if __name__ == "__main__":
    main()
