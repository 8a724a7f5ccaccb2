"""Writes the SVG sources of the application's pictures into this folder (or the folder given).

The lettering of the logo and the slogan is drawn as strokes (letters.py), so the pictures never
depend on the fonts of the machine that renders them. After a change run scripts/render-images.
"""
import math, os, sys
from letters import svg_group, measure

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
os.makedirs(OUT, exist_ok=True)

BRAND = "#1A40CB"
WORD = "#4464EC"      # wordmark: mid blue readable on light and dark
SLOGAN = "#5A6BB0"

SHIELD = ("M100 14 L157 35 C161 36.5 164 40 164 44.5 V94 C164 136 137 167 100 184 "
          "C63 167 36 136 36 94 V44.5 C36 40 39 36.5 43 35 Z")


def emblem_defs(p):
    return f'''  <defs>
    <linearGradient id="{p}shield" x1="40" y1="14" x2="160" y2="184" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#3F66F2"/>
      <stop offset="1" stop-color="{BRAND}"/>
    </linearGradient>
    <clipPath id="{p}right"><rect x="100" y="0" width="100" height="200"/></clipPath>
  </defs>'''


def emblem(p, transform):
    # Shield with a darker right half (folded look), a light rim that keeps the edge visible on dark
    # backgrounds, and a white keyhole.
    return f'''  <g transform="{transform}">
    <path d="{SHIELD}" fill="url(#{p}shield)" stroke="url(#{p}shield)" stroke-width="6" stroke-linejoin="round"/>
    <path d="{SHIELD}" fill="#0B1F73" fill-opacity="0.18" clip-path="url(#{p}right)"/>
    <path d="{SHIELD}" fill="none" stroke="#FFFFFF" stroke-opacity="0.28" stroke-width="3.5"
          stroke-linejoin="round" transform="translate(100 99) scale(0.84) translate(-100 -99)"/>
    <circle cx="100" cy="86" r="19" fill="#FFFFFF"/>
    <path d="M93 96 H107 L111.5 128 C112 131.5 110 134 106.5 134 H93.5 C90 134 88 131.5 88.5 128 Z" fill="#FFFFFF"/>
  </g>'''


def write(name, w, h, body):
    with open(os.path.join(OUT, name + ".svg"), "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n')
        f.write(body)
        f.write("\n</svg>\n")


# --- logo: emblem above the wordmark -----------------------------------------------------------
W, H = 400, 340
gap, stroke = 3.0, 2.3
word_w = measure("kavira", gap)
scale = 4.6
tx = (W - word_w * scale) / 2
_, word = svg_group("kavira", gap, stroke, WORD, tx, 318, scale)
body = emblem_defs("a") + "\n" + emblem("a", "translate(85 0) scale(1.15)") + "\n" + word
write("img-logo", W, H, body)

# --- compact logo: emblem beside the wordmark ----------------------------------------------------
W, H = 400, 128
em_scale = 0.7
em_w = 128 * em_scale  # the shield spans x 36..164, y 14..184 of the emblem box
spacing = 24
word_units = measure("kavira", gap) + stroke
scale = 4.1
total = em_w + spacing + word_units * scale
x0 = (W - total) / 2
em_tx = x0 - 36 * em_scale
em_ty = (H - 170 * em_scale) / 2 - 14 * em_scale
# the word sits with its x-height centred on the emblem's middle
_, word = svg_group("kavira", gap, stroke, WORD, x0 + em_w + spacing + stroke * scale / 2,
                    H / 2 + 4 * scale, scale)
body = emblem_defs("b") + "\n" + emblem("b", f"translate({em_tx:.2f} {em_ty:.2f}) scale({em_scale})") + "\n" + word
write("img_logo_ip5", W, H, body)

# --- slogan: two centred lines -------------------------------------------------------------------
lines = ["your secrets,", "locked and in sync"]
gap, stroke = 3.0, 1.7
W = 400
widest = max(measure(t, gap) for t in lines) + stroke
scale = (W - 24) / widest
leading = 21
top = 6 + (15 + stroke / 2) * scale
H = round(top + leading * scale + (5 + stroke / 2) * scale + 6)
parts = []
for i, t in enumerate(lines):
    lw = (measure(t, gap) + stroke) * scale
    _, g = svg_group(t, gap, stroke, SLOGAN, (W - lw) / 2 + stroke * scale / 2, top + i * leading * scale, scale)
    parts.append(g)
write("img_kavira_slogan", W, H, "\n".join(parts))

# --- toast symbols -------------------------------------------------------------------------------
write("ic_fail", 60, 60, '''  <circle cx="30" cy="30" r="28" fill="#E5484D"/>
  <path d="M21.5 21.5 L38.5 38.5 M38.5 21.5 L21.5 38.5" stroke="#FFFFFF" stroke-width="5.5" stroke-linecap="round"/>''')
write("ic_success", 60, 60, '''  <circle cx="30" cy="30" r="28" fill="#2FA36B"/>
  <path d="M18 31 L26.5 39.5 L42.5 22.5" fill="none" stroke="#FFFFFF" stroke-width="5.5" stroke-linecap="round"
        stroke-linejoin="round"/>''')

# --- folder silhouette for tinting ---------------------------------------------------------------
FRONT = "M3 44 Q3 34 13 34 H107 Q117 34 117 44 V98 Q117 108 107 108 H13 Q3 108 3 98 Z"
BACK = ("M3 24 Q3 14 13 14 H41 Q45.5 14 48.5 17.2 L53 22 Q54.8 24 57.5 24 H107 Q117 24 117 34 V60 H3 Z")
write("folder", 120, 120, f'''  <defs>
    <mask id="gap" maskUnits="userSpaceOnUse" x="0" y="0" width="120" height="120">
      <rect width="120" height="120" fill="#FFFFFF"/>
      <path d="{FRONT}" fill="#000000" stroke="#000000" stroke-width="7"/>
    </mask>
  </defs>
  <path d="{BACK}" fill="#FFFFFF" mask="url(#gap)"/>
  <path d="{FRONT}" fill="#FFFFFF"/>''')


# --- entry badge for tinting: a superellipse --------------------------------------------------------
def superellipse(cx, cy, r, n, steps=180):
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        c, s = math.cos(t), math.sin(t)
        x = cx + r * math.copysign(abs(c) ** (2 / n), c)
        y = cy + r * math.copysign(abs(s) ** (2 / n), s)
        pts.append(f"{x:.2f} {y:.2f}")
    return "M" + " L".join(pts) + " Z"


write("item", 100, 100, f'  <path d="{superellipse(50, 50, 47, 4.6)}" fill="#FFFFFF"/>')

# --- empty pane illustration ----------------------------------------------------------------------
# The folder is drawn opaque inside a translucent group, so its layers hide each other but the whole
# picture stays muted over light and dark backgrounds alike.
write("img_empty", 400, 300, f'''  <ellipse cx="200" cy="262" rx="150" ry="13" fill="{SLOGAN}" fill-opacity="0.16"/>
  <g opacity="0.62">
    <path d="M86 92 Q86 76 102 76 H152 Q159 76 164 81 L170 87 Q173 90 178 90 H298 Q314 90 314 106 V246 Q314 256 304 256 H96 Q86 256 86 246 Z"
          fill="#7F8DCC"/>
    <rect x="104" y="108" width="192" height="120" rx="8" fill="#C9D0F0"/>
    <path d="M70 150 Q68 138 80 138 H320 Q332 138 330 150 L318 246 Q317 256 306 256 H94 Q83 256 82 246 Z"
          fill="#A3AFE4"/>
    <path d="M124 172 H276" stroke="#D5DBF5" stroke-width="6" stroke-linecap="round"/>
  </g>
  <g transform="translate(236 48) rotate(-28)">
    <circle cx="0" cy="0" r="17" fill="none" stroke="{SLOGAN}" stroke-width="9"/>
    <path d="M17 0 H66 M52 0 V13 M63 0 V10" fill="none" stroke="{SLOGAN}" stroke-width="9" stroke-linecap="round"
          stroke-linejoin="round"/>
  </g>
  <g fill="{SLOGAN}" fill-opacity="0.6">
    <path d="M150 34 l3 8 8 3 -8 3 -3 8 -3 -8 -8 -3 8 -3 Z"/>
    <circle cx="330" cy="60" r="4"/>
    <circle cx="124" cy="58" r="3"/>
    <path d="M338 112 l2.2 6 6 2.2 -6 2.2 -2.2 6 -2.2 -6 -6 -2.2 6 -2.2 Z"/>
  </g>''')
