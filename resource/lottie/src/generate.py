"""Writes the application's Lottie animations into resource/lottie (or the folder given).

Only shape layers, groups, ellipses, rectangles, paths, fills, strokes, trim paths and keyframed
transforms are used, which every Lottie player renders. Keyframes carry both their start and end
values so older players read them too.
"""
import json, os, sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

EASE = ({"x": [0.42], "y": [0]}, {"x": [0.58], "y": [1]})      # ease in-out
EASE_OUT = ({"x": [0.2], "y": [0]}, {"x": [0.2], "y": [1]})
EASE_IN = ({"x": [0.6], "y": [0]}, {"x": [0.9], "y": [0.6]})
LINEAR = ({"x": [0], "y": [0]}, {"x": [1], "y": [1]})


def rgba(hex_colour, alpha=1.0):
    h = hex_colour.lstrip("#")
    return [round(int(h[i:i + 2], 16) / 255, 4) for i in (0, 2, 4)] + [alpha]


def static(v):
    return {"a": 0, "k": v}


def anim(*keys, ease=EASE):
    """keys: (frame, value) or (frame, value, easing). Values may be scalars or lists."""
    out = []
    for n, key in enumerate(keys):
        t, v = key[0], key[1]
        v = v if isinstance(v, list) else [v]
        k = {"t": t, "s": v}
        if n + 1 < len(keys):
            nxt = keys[n + 1][1]
            k["e"] = nxt if isinstance(nxt, list) else [nxt]
            o, i = key[2] if len(key) > 2 else ease
            # multi-dimensional values take one easing for all dimensions
            k["o"], k["i"] = o, i
        out.append(k)
    return {"a": 1, "k": out}


def transform(p=(0, 0), a=(0, 0), s=None, r=None, o=None):
    return {"ty": "tr",
            "p": p if isinstance(p, dict) else static(list(p)),
            "a": static(list(a)),
            "s": s if isinstance(s, dict) else static([100, 100]),
            "r": r if isinstance(r, dict) else static(0),
            "o": o if isinstance(o, dict) else static(100),
            "sk": static(0), "sa": static(0)}


def group(name, items, tr=None):
    return {"ty": "gr", "nm": name, "it": items + [tr or transform()]}


def ellipse(size, p=(0, 0)):
    return {"ty": "el", "d": 1, "p": static(list(p)), "s": size if isinstance(size, dict) else static([size, size])}


def rect(w, h, r, p=(0, 0)):
    return {"ty": "rc", "d": 1, "p": static(list(p)), "s": static([w, h]), "r": static(r)}


def path(vertices, closed=False, in_t=None, out_t=None):
    n = len(vertices)
    return {"ty": "sh", "ks": static({"v": [list(v) for v in vertices],
                                      "i": [list(v) for v in (in_t or [(0, 0)] * n)],
                                      "o": [list(v) for v in (out_t or [(0, 0)] * n)],
                                      "c": closed})}


def fill(colour, opacity=100):
    return {"ty": "fl", "c": static(colour), "o": opacity if isinstance(opacity, dict) else static(opacity), "r": 1}


def stroke(colour, width, opacity=100):
    return {"ty": "st", "c": static(colour), "o": opacity if isinstance(opacity, dict) else static(opacity),
            "w": static(width), "lc": 2, "lj": 2, "ml": 4}


def trim(start, end, offset=0):
    def val(v):
        return v if isinstance(v, dict) else static(v)
    return {"ty": "tm", "s": val(start), "e": val(end), "o": val(offset), "m": 1}


def layer(index, name, shapes, op, ks=None, ip=0):
    base = {"o": static(100), "r": static(0), "p": static([0, 0, 0]), "a": static([0, 0, 0]),
            "s": static([100, 100, 100])}
    base.update(ks or {})
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": base, "ao": 0, "shapes": shapes,
            "ip": ip, "op": op, "st": 0, "bm": 0}


def composition(name, fr, op, size, layers):
    # Layers are listed top first.
    return {"v": "5.5.2", "fr": fr, "ip": 0, "op": op, "w": size, "h": size, "nm": name, "ddd": 0,
            "assets": [], "layers": layers}


def save(name, data):
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


# --- a_loading: an arc that grows and shrinks while it spins, over a faint track -------------------
# After one loop the arc has moved on by 60% of the circle (216 degrees); the layer turns 504 degrees,
# so the picture at the last frame meets the first one again.
OP = 60
arc = group("arc", [
    ellipse(72),
    trim(anim((0, 0, EASE), (30, 0, EASE), (60, 60)), anim((0, 10), (30, 70, EASE), (60, 70))),
    stroke(rgba("#FFFFFF"), 10),
])
track = group("track", [ellipse(72), stroke(rgba("#A9BBFF"), 10, 28)])
save("a_loading", composition("loading", 60, OP, 100, [
    layer(1, "arc", [arc], OP, {"p": static([50, 50, 0]),
                                 "r": anim((0, 0, LINEAR), (OP, 504))}),
    layer(2, "track", [track], OP, {"p": static([50, 50, 0])}),
]))

# --- a_done: a ring draws itself, a disc fills it, a tick draws in ---------------------------------
OP = 90
BLUE = rgba("#2A50DC")
# an ellipse path starts at its top, so the ring draws itself clockwise from twelve o'clock
ring = group("ring", [ellipse(84), trim(0, anim((0, 0, EASE_OUT), (28, 100))), stroke(BLUE, 6)])
disc = group("disc", [ellipse(anim((20, [0, 0], EASE_OUT), (36, [92, 92], EASE), (46, [84, 84]))), fill(BLUE)])
tick = group("tick", [path([(28, 51), (43, 65.5), (72, 36.5)]), trim(0, anim((38, 0, EASE_OUT), (58, 100))),
                      stroke(rgba("#FFFFFF"), 8.5)], transform(p=(-50, -50)))
save("a_done", composition("done", 60, OP, 100, [
    layer(1, "tick", [tick], OP, {"p": static([50, 50, 0]),
                                   "s": anim((54, [100, 100, 100]), (62, [106, 106, 100]), (72, [100, 100, 100]))}),
    layer(2, "disc", [disc], OP, {"p": static([50, 50, 0]),
                                   "s": anim((54, [100, 100, 100]), (62, [106, 106, 100]), (72, [100, 100, 100]))}),
    layer(3, "ring", [ring], OP, {"p": static([50, 50, 0]),
                                   "o": anim((30, 100), (40, 0))}),
]))

# --- a_LockFiles: a padlock drops in front of a document and its shackle snaps shut ---------------
OP = 150
LOCK = rgba("#1A40CB")
SHACKLE = rgba("#3A5FE6")
PAGE_LINE = rgba("#AEBBF0")
k = 0.5523 * 12  # bezier handle for a quarter circle of radius 12
page = group("page", [
    path([(0, 0), (34, 0), (46, 12), (46, 62), (0, 62)], closed=True),
    fill(rgba("#FFFFFF")),
    stroke(rgba("#8EA0E8"), 3),
], transform(p=(-23, -31)))
fold = group("fold", [path([(34, 0), (34, 12), (46, 12)], closed=True), fill(rgba("#C9D3F7")),
                      stroke(rgba("#8EA0E8"), 3)], transform(p=(-23, -31)))
lines = group("lines", [
    path([(8, 18), (24, 18)]), path([(8, 28), (36, 28)]), path([(8, 38), (30, 38)]), path([(8, 48), (22, 48)]),
    stroke(PAGE_LINE, 4),
], transform(p=(-23, -31)))
shackle = group("shackle", [
    path([(-12, 4), (-12, 0), (0, -12), (12, 0), (12, 21)],
         in_t=[(0, 0), (0, 0), (-k, 0), (0, -k), (0, 0)],
         out_t=[(0, 0), (0, -k), (k, 0), (0, 0), (0, 0)]),
    stroke(SHACKLE, 7),
])
body = group("body", [rect(40, 31, 6), fill(LOCK), stroke(rgba("#FFFFFF"), 3)])
keyhole = group("keyhole", [
    ellipse(8, (0, -3)),
    path([(-2.2, -1), (2.2, -1), (3, 7), (-3, 7)], closed=True),
    fill(rgba("#FFFFFF")),
])
pulse = group("pulse", [rect(40, 31, 7), stroke(SHACKLE, 2.5, anim((70, 80), (104, 0)))])
drop = anim((12, [65, 43, 0], EASE_OUT), (36, [65, 69, 0]))
lock_in = anim((12, 0), (24, 100))
save("a_LockFiles", composition("lock files", 60, OP, 100, [
    layer(1, "lock body", [keyhole, body], OP, {"p": drop, "o": lock_in}),
    # drops with the body, waits open, then snaps shut with a small rebound
    layer(2, "shackle", [shackle], OP, {
        "p": anim((12, [65, 11, 0], EASE_OUT), (36, [65, 37, 0]), (56, [65, 37, 0], EASE_IN), (70, [65, 50, 0], EASE_OUT),
                  (76, [65, 48.3, 0]), (82, [65, 49, 0])),
        "o": lock_in}),
    layer(3, "pulse", [pulse], OP, {"p": static([65, 69, 0]),
                                     "s": anim((70, [100, 100, 100], EASE_OUT), (104, [150, 150, 100]))}, ip=70),
    layer(4, "page", [lines, fold, page], OP, {
        "p": static([42, 42, 0]),
        "s": anim((0, [86, 86, 100], EASE_OUT), (18, [100, 100, 100])),
        "o": anim((0, 0), (12, 100))}),
]))
