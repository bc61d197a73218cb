#!/usr/bin/python3
"""Reference rotations computed with scipy, apart from the dialog's code.

One reference SOP: scipy's rotation carrying the measured direction a onto
the target t (the shortest one, about a x t). Two reference SOPs: the
measured pair is a known rotation Q of the target pair, so the reference is
Q's inverse. Prints the rows of ReferenceSopMathTest.cpp's tables."""
import numpy as np
from scipy.spatial.transform import Rotation

TARGETS = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]


def fmt(values):
    return ", ".join("%.17g" % v for v in values)


print("// one reference: S0..S3 measured, target, 3 x 3 rotation")
for sop, target in [((1.0, 0.3, -0.5, 0.8), 0), ((0.8, -0.2, 0.7, 0.1), 4), ((2.0, 0.9, 0.9, -0.75), 3),
                    ((1.0, -0.6, 0.0, 0.8), 1)]:
    a = np.array(sop[1:]) / np.linalg.norm(sop[1:])
    t = np.array(TARGETS[target], dtype=float)
    axis = np.cross(a, t)
    angle = np.arctan2(np.linalg.norm(axis), np.dot(a, t))
    r = Rotation.from_rotvec(axis / np.linalg.norm(axis) * angle).as_matrix()
    assert np.allclose(r @ a, t)
    print("{{%s}, %d, {%s}}," % (fmt(sop), target, fmt(r.ravel())))

print("// two references: rotation Q (rotvec), targets; measured = Q target, expected Q^T")
for rotvec, t1, t2, scale in [((0.4, -0.2, 0.9), 0, 2, 1.0), ((-1.1, 0.3, 0.2), 4, 1, 0.5),
                              ((0.0, 2.5, -0.7), 3, 5, 2.0)]:
    q = Rotation.from_rotvec(rotvec)
    a = q.apply(np.array(TARGETS[t1], dtype=float)) * scale
    b = q.apply(np.array(TARGETS[t2], dtype=float)) * scale
    r, _ = Rotation.align_vectors([TARGETS[t1], TARGETS[t2]], [a, b])
    assert np.allclose(r.as_matrix(), q.as_matrix().T)
    print("{{%s, %s}, {%s, %s}, %d, %d, {%s}}," % (fmt([scale]), fmt(a), fmt([scale]), fmt(b), t1, t2,
                                                  fmt(r.as_matrix().ravel())))
