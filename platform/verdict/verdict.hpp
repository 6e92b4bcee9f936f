#pragma once
// Scaled-Jacobian quality of quadrilaterals and hexahedra, in place of the
// Verdict library (not packaged here). Coordinates are given as one row of
// three doubles per node, in the element's node order.
//
// Quadrilateral: for each corner k, the corner area n . (L_{k-1} x L_k)
// divided by the lengths of the two edges at the corner, where L_k runs from
// node k to node k+1 and n is the unit normal of the quad's two principal
// axes (L0 - L2) x (L1 - L3); the minimum over the corners. 1 for a
// rectangle in either orientation, negative where a corner is reflex, 0 for
// an edge shorter than 1e-30 or a quad without a principal normal.
//
// Hexahedron (bottom nodes 0-3, top 4-7, both counter-clockwise seen from
// above): for each corner, the triple product of its three edge vectors
// divided by their lengths, and the same for the three principal axes at the
// centre; the minimum of these nine. 1e30 when any of the vectors has a
// squared length of at most 1e-30 (a collapsed element).

// num_nodes: 4 (further nodes of higher-order quads are ignored).
double v_quad_scaled_jacobian(int num_nodes, double coordinates[][3]);

// num_nodes: 8 (further nodes of higher-order hexahedra are ignored).
double v_hex_scaled_jacobian(int num_nodes, double coordinates[][3]);
