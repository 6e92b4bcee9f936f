#!/usr/bin/env python3
"""Draws a quad mesh (OBJ or OFF) as a shaded picture with its edges, and its
feature lines (the mesh file's name + ".fl", when present) in red.

Usage: render_quads.py MESH PNG [--elev DEG] [--azim DEG] [--size PIXELS]
Needs matplotlib (Debian package python3-matplotlib) and numpy.
"""
import argparse
import os
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Line3DCollection, Poly3DCollection  # noqa: E402


def read_mesh(path):
    """Vertices (n x 3) and faces (lists of 0-based ids) of an OBJ or OFF file."""
    verts, faces = [], []
    with open(path) as f:
        if path.lower().endswith(".off"):
            tokens = [t for line in f if not line.lstrip().startswith("#") for t in line.split()]
            if tokens and tokens[0].upper().endswith("OFF"):
                tokens = tokens[1:]
            nv, nf = int(tokens[0]), int(tokens[1])
            pos = 3
            for _ in range(nv):
                verts.append([float(x) for x in tokens[pos:pos + 3]])
                pos += 3
            for _ in range(nf):
                k = int(tokens[pos])
                faces.append([int(x) for x in tokens[pos + 1:pos + 1 + k]])
                pos += 1 + k
        else:
            for line in f:
                parts = line.split()
                if not parts:
                    continue
                if parts[0] == "v":
                    verts.append([float(x) for x in parts[1:4]])
                elif parts[0] == "f":
                    ids = [int(p.split("/")[0]) for p in parts[1:]]
                    faces.append([i - 1 if i > 0 else len(verts) + i for i in ids])
    return np.array(verts), faces


def read_feature_lines(path):
    """Polylines of 0-based vertex ids from a feature-line file."""
    tokens = [int(t) for t in open(path).read().split()]
    lines, pos = [], 1
    for _ in range(tokens[0]):
        k = tokens[pos]
        lines.append(tokens[pos + 1:pos + 1 + k])
        pos += 1 + k
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("mesh")
    ap.add_argument("png")
    ap.add_argument("--elev", type=float, default=20)
    ap.add_argument("--azim", type=float, default=30)
    ap.add_argument("--size", type=int, default=900)
    a = ap.parse_args()

    V, F = read_mesh(a.mesh)
    if len(F) == 0:
        sys.exit("render_quads.py: %s holds no face" % a.mesh)
    polys = [V[f] for f in F]

    # Outward normals (the sign of the enclosed volume decides), the faces
    # turned away from the viewer left out, Lambert shading from a light over
    # the viewer's shoulder.
    e, z = np.radians(a.elev), np.radians(a.azim)
    view = np.array([np.cos(e) * np.cos(z), np.cos(e) * np.sin(z), np.sin(e)])
    normals = np.array([np.cross(p[2] - p[0], p[3 % len(p)] - p[1]) for p in polys])
    volume = sum(np.dot(p[0], n) for p, n in zip(polys, normals))
    if volume < 0:
        normals = -normals
    normals /= np.maximum(np.linalg.norm(normals, axis=1), 1e-300)[:, None]
    front = normals @ view > 0
    light = view + np.array([0.3, 0.3, 0.6])
    light /= np.linalg.norm(light)
    base = np.array([0.55, 0.72, 0.92])
    shown = [p for p, f in zip(polys, front) if f]
    colours = [np.clip(base * (0.35 + 0.6 * abs(n @ light)), 0, 1) for n, f in zip(normals, front) if f]

    fig = plt.figure(figsize=(a.size / 100, a.size * 0.75 / 100), dpi=100)
    ax = fig.add_subplot(projection="3d")
    ax.add_collection3d(Poly3DCollection(shown, facecolors=colours, edgecolors=(0.1, 0.1, 0.15), linewidths=0.3))
    fl = a.mesh + ".fl"
    if os.path.exists(fl):
        # A feature edge is drawn where a face beside it faces the viewer.
        facing = set()
        for f, is_front in zip(F, front):
            if is_front:
                for i in range(len(f)):
                    facing.add(frozenset((f[i], f[(i + 1) % len(f)])))
        segs = [V[[l[i], l[i + 1]]] for l in read_feature_lines(fl) for i in range(len(l) - 1)
                if frozenset((l[i], l[i + 1])) in facing]
        ax.add_collection3d(Line3DCollection(segs, colors=(0.85, 0.1, 0.1), linewidths=1.2))
    lo, hi = V.min(axis=0), V.max(axis=0)
    c, r = (lo + hi) / 2, 0.62 * np.linalg.norm(hi - lo) / 2
    ax.set_xlim(c[0] - r, c[0] + r)
    ax.set_ylim(c[1] - r, c[1] + r)
    ax.set_zlim(c[2] - r, c[2] + r)
    ax.set_box_aspect((1, 1, 1))
    ax.view_init(elev=a.elev, azim=a.azim)
    ax.set_axis_off()
    fig.subplots_adjust(0, 0, 1, 1)
    fig.savefig(a.png, dpi=100)


if __name__ == "__main__":
    main()
