#!/usr/bin/env python3
"""Writes the images of the wah's factory skin and About page as SVG files (drawn in code, so
that they scale without loss at any zoom). Run from this folder after changing a drawing; the
output is kept in the source tree beside the skin that uses it."""

import math
import os

AMBER = "#F2A93B"
AMBER_DIM = "#7A5A2A"
BODY = "#3A3733"
EDGE = "#16150F"
PANEL = "#2F2C28"
PANEL_EDGE = "#4A463F"
INK = "#E8E2D0"


def write(path, width, height, body):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
                  f'viewBox="0 0 {width} {height}">\n')
        out.write(body)
        out.write("</svg>\n")


def arc(cx, cy, r, start, end):
    """An SVG arc path from angle start to end (degrees, clockwise from 12 o'clock)."""
    def point(a):
        rad = math.radians(a - 90)
        return cx + r * math.cos(rad), cy + r * math.sin(rad)
    x0, y0 = point(start)
    x1, y1 = point(end)
    large = 1 if end - start > 180 else 0
    return f"M {x0:.2f} {y0:.2f} A {r} {r} 0 {large} 1 {x1:.2f} {y1:.2f}"


def knob(frames=65, size=48):
    parts = ['<defs><radialGradient id="cap" cx="40%" cy="35%" r="70%">'
             '<stop offset="0" stop-color="#5A554E"/><stop offset="1" stop-color="#26241F"/>'
             '</radialGradient></defs>\n']
    c = size / 2
    for i in range(frames):
        top = i * size
        angle = -135 + 270 * i / (frames - 1)
        parts.append(f'<g transform="translate(0 {top})">\n')
        parts.append(f'<path d="{arc(c, c, 21, -135, 135)}" fill="none" stroke="{AMBER_DIM}" '
                     f'stroke-width="3" stroke-linecap="round"/>\n')
        if i > 0:
            parts.append(f'<path d="{arc(c, c, 21, -135, angle)}" fill="none" stroke="{AMBER}" '
                         f'stroke-width="3" stroke-linecap="round"/>\n')
        parts.append(f'<circle cx="{c}" cy="{c}" r="16" fill="url(#cap)" stroke="{EDGE}" stroke-width="1.5"/>\n')
        rad = math.radians(angle - 90)
        x0, y0 = c + 5 * math.cos(rad), c + 5 * math.sin(rad)
        x1, y1 = c + 14 * math.cos(rad), c + 14 * math.sin(rad)
        parts.append(f'<line x1="{x0:.2f}" y1="{y0:.2f}" x2="{x1:.2f}" y2="{y1:.2f}" stroke="{INK}" '
                     f'stroke-width="2.5" stroke-linecap="round"/>\n</g>\n')
    write("Skins/images/knob.svg", size, size * frames, "".join(parts))


def switch(width=44, height=22):
    """Two frames: off, on; a lamp in a rounded box."""
    parts = []
    for i, lit in enumerate((False, True)):
        top = i * height
        lamp = AMBER if lit else "#4B3A22"
        parts.append(f'<g transform="translate(0 {top})">'
                     f'<rect x="1" y="1" width="{width - 2}" height="{height - 2}" rx="5" fill="{BODY}" '
                     f'stroke="{EDGE}" stroke-width="1.5"/>'
                     f'<rect x="8" y="8" width="{width - 16}" height="{height - 16}" rx="3" fill="{lamp}"/>'
                     f'</g>\n')
    write("Skins/images/switch.svg", width, height * 2, "".join(parts))


def modified_mark(size=10):
    """Two frames: nothing, an amber dot."""
    write("Skins/images/modified.svg", size, size * 2,
          f'<circle cx="{size / 2}" cy="{size + size / 2}" r="{size / 2 - 1}" fill="{AMBER}"/>\n')


def pedal(frames=21, width=120, height=150, tread=72):
    """The treadle seen from the side, rocking from heel down (0 %) to toe down (100 %). The
    picture is wider than the treadle so that its tilted top stays inside."""
    parts = []
    left = (width - tread) / 2
    for i in range(frames):
        top = i * height
        tilt = 12 - 24 * i / (frames - 1)  # degrees, toe up at 0 %
        lines = "".join(f'<line x1="{left + 12}" y1="{y}" x2="{left + tread - 12}" y2="{y}" stroke="#3A3733" '
                        f'stroke-width="3"/>' for y in (40, 52, 64, 76, 88))
        parts.append(f'<g transform="translate(0 {top})">\n'
                     f'<rect x="{left - 4}" y="118" width="{tread + 8}" height="24" rx="4" fill="{BODY}" '
                     f'stroke="{EDGE}" stroke-width="1.5"/>\n'
                     f'<circle cx="{width / 2}" cy="114" r="6" fill="#55514A"/>\n'
                     f'<g transform="rotate({tilt:.2f} {width / 2} 114)">'
                     f'<rect x="{left}" y="20" width="{tread}" height="92" rx="6" fill="#45413B" '
                     f'stroke="{EDGE}" stroke-width="1.5"/>'
                     f'<rect x="{left + 8}" y="28" width="{tread - 16}" height="76" rx="3" fill="#2A2824"/>'
                     f'{lines}</g>\n'
                     f'<rect x="{width / 2 - 14}" y="128" width="28" height="4" rx="2" '
                     f'fill="{AMBER if i else AMBER_DIM}" opacity="{0.35 + 0.65 * i / (frames - 1):.2f}"/>\n'
                     f'</g>\n')
    write("Skins/images/pedal.svg", width, height * frames, "".join(parts))


def buttons(size=22):
    """Previous, next and menu buttons: normal, hover and pushed states."""
    glyphs = {
        "prev": f'<path d="M 14 6 L 7 11 L 14 16 Z" fill="{{ink}}"/>',
        "next": f'<path d="M 8 6 L 15 11 L 8 16 Z" fill="{{ink}}"/>',
        "menu": ''.join(f'<rect x="6" y="{y}" width="10" height="2" rx="1" fill="{{ink}}"/>' for y in (6, 10, 14)),
    }
    states = {"": (BODY, INK), "_hover": ("#4A463F", "#FFFFFF"), "_pushed": ("#1E1C19", AMBER)}
    for name, glyph in glyphs.items():
        for suffix, (fill, ink) in states.items():
            write(f"Skins/images/{name}{suffix}.svg", size, size,
                  f'<rect x="1" y="1" width="{size - 2}" height="{size - 2}" rx="4" fill="{fill}" '
                  f'stroke="{EDGE}" stroke-width="1.5"/>' + glyph.format(ink=ink) + "\n")


def panel(width=120, height=120):
    write("Skins/images/panel.svg", width, height,
          f'<rect x="0.75" y="0.75" width="{width - 1.5}" height="{height - 1.5}" rx="6" fill="{PANEL}" '
          f'stroke="{PANEL_EDGE}" stroke-width="1.5"/>\n')


def graph_back(width=120, height=120):
    write("Skins/images/graph.svg", width, height,
          f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="3" fill="#171614" '
          f'stroke="{PANEL_EDGE}" stroke-width="1"/>\n')


def about_back(width=360, height=240):
    write("About/about_back.svg", width, height,
          f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
          f'<stop offset="0" stop-color="#34312C"/><stop offset="1" stop-color="#1C1B18"/></linearGradient></defs>'
          f'<rect width="{width}" height="{height}" fill="url(#g)"/>'
          f'<rect x="0" y="0" width="{width}" height="4" fill="{AMBER}"/>\n')


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    knob()
    switch()
    modified_mark()
    pedal()
    buttons()
    panel()
    graph_back()
    about_back()
