# Monoline geometric lowercase letters drawn as strokes, for the logo and the slogan.
# Units: baseline y=0, x-height y=-10, ascender y=-15, descender y=+5. Each glyph: (width, paths, dots)
import math

R = 5.0


def pt(a_deg, cx=5.0, cy=-5.0, r=R):
    a = math.radians(a_deg)
    return (round(cx + r * math.cos(a), 3), round(cy + r * math.sin(a), 3))


ur = pt(-42)  # upper right of the bowl
lr = pt(42)   # lower right of the bowl

GLYPHS = {
    'a': (10, ["M0 -5 A5 5 0 1 1 10 -5 A5 5 0 1 1 0 -5 Z", "M10 -10 V0"], []),
    'o': (10, ["M0 -5 A5 5 0 1 1 10 -5 A5 5 0 1 1 0 -5 Z"], []),
    'd': (10, ["M0 -5 A5 5 0 1 1 10 -5 A5 5 0 1 1 0 -5 Z", "M10 -15 V0"], []),
    'c': (9.2, [f"M{ur[0]} {ur[1]} A5 5 0 1 0 {lr[0]} {lr[1]}"], []),
    'e': (10, [f"M0.2 -5 H10 A5 5 0 1 0 {lr[0]} {lr[1]}"], []),
    's': (8.2, ["M7.9 -8.6 C7.2 -9.6 6.1 -10 4.2 -10 C2 -10 0.6 -9 0.6 -7.4 "
                "C0.6 -4.2 8 -5.8 8 -2.6 C8 -0.9 6.4 0 4.1 0 C2.2 0 0.9 -0.5 0 -1.5"], []),
    'u': (10, ["M0 -10 V-5 A5 5 0 0 0 10 -5", "M10 -10 V0"], []),
    'n': (10, ["M0 -10 V0", "M0 -5 A5 5 0 0 1 10 -5 V0"], []),
    'r': (6.6, ["M0 -10 V0", "M0 -4.6 A5.2 5.2 0 0 1 6.6 -9.6"], []),
    'i': (0, ["M0 -10 V0"], [(0, -14)]),
    'l': (0, ["M0 -15 V0"], []),
    't': (6, ["M2 -14 V-3 Q2 0 5 0 H6", "M0 -10 H6"], []),
    'k': (8, ["M0 -15 V0", "M7.6 -10 L0 -3.6", "M3.3 -6.4 L8 0"], []),
    'v': (10, ["M0 -10 L5 0 L10 -10"], []),
    'y': (10, ["M0 -10 L5 0", "M10 -10 L2.6 5"], []),
    ',': (0.8, ["M0.8 -0.6 L0 2.6"], []),
    '.': (0, [], [(0, -0.3)]),
}

# Extra room beside letters whose sides are straight stems or open.
SIDE = {
    'l': (0.9, 0.9), 'i': (0.9, 0.9), 'k': (0.9, -0.6), 'r': (0.4, -0.8), 't': (-0.3, -0.3),
    'v': (-0.3, -0.3), 'y': (-0.3, -0.3), 'n': (0.7, 0.4), 'u': (0.4, 0.7), 'c': (0, -0.6),
}


def word_paths(text, gap, space=8.5):
    """Lays out text; returns (width, [path strings with absolute coords], [(x,y) dots])."""
    x = 0.0
    paths, dots = [], []
    first = True
    for ch in text:
        if ch == ' ':
            x += space
            first = True
            continue
        w, ps, ds = GLYPHS[ch]
        left, right = SIDE.get(ch, (0, 0))
        if not first:
            x += gap + left
        for p in ps:
            paths.append((x, p))
        for d in ds:
            dots.append((x + d[0], d[1]))
        x += w + right
        first = False
    return x, paths, dots


def svg_group(text, gap, stroke, colour, tx, ty, scale, space=8.5, extra=""):
    """An SVG <g> drawing text with its baseline-left at (tx, ty), scaled."""
    width, paths, dots = word_paths(text, gap, space)
    out = [f'<g transform="translate({tx:.2f} {ty:.2f}) scale({scale:.4f})" fill="none" stroke="{colour}" '
           f'stroke-width="{stroke}" stroke-linecap="round" stroke-linejoin="round"{extra}>']
    for x, p in paths:
        out.append(f'  <path transform="translate({x:.2f} 0)" d="{p}"/>')
    for x, y in dots:
        out.append(f'  <circle cx="{x:.2f}" cy="{y}" r="{stroke * 0.62:.2f}" fill="{colour}" stroke="none"/>')
    out.append('</g>')
    return width, "\n".join(out)


def measure(text, gap, space=8.5):
    return word_paths(text, gap, space)[0]
