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


def main():
    game_logs()


if __name__ == "__main__":
    main()
