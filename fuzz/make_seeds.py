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
    out += text16("hero=warden item0=rusted_blade item1=pine_buckler item2=none item3=none "
                  "perk=steadfast cosmetic=warden_plain")
    out += struct.pack("<H", 1) + text16("warden_level") + b"\x01" + struct.pack("<i", 2)
    out += text16("hero=hexer item0=ashwood_staff item1=none item2=lucky_bone item3= "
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


def main():
    game_logs()
    sounds()


if __name__ == "__main__":
    main()
