#!/usr/bin/env python3
"""Writes the alarm sound of the installation: a two-tone beep, 0.8 s, 16-bit mono WAV."""
import math
import struct
import sys
import wave

def main(destino):
    tasa = 22050
    muestras = []
    for i in range(int(tasa * 0.8)):
        t = i / tasa
        frecuencia = 880 if (t % 0.4) < 0.2 else 660
        envolvente = min(1.0, t / 0.01, (0.8 - t) / 0.02)
        muestras.append(int(12000 * envolvente * math.sin(2 * math.pi * frecuencia * t)))
    with wave.open(destino, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(tasa)
        w.writeframes(b"".join(struct.pack("<h", m) for m in muestras))

if __name__ == "__main__":
    main(sys.argv[1])
