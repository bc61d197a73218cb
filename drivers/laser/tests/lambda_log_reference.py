#!/usr/bin/env python3
"""Reference for the tick-log conversion: writes tick_log_cases.txt.

Each case is four lines: a name; clock, filter, start, stop, speed, step;
the 32-bit tick counters; and either the expected wavelengths (m) or
"result <code>". Run it again after changing a case: python3 lambda_log_reference.py
"""

WRAP = 2 ** 32


def convert(counters, clock, filt, start, stop, speed, step):
    if clock <= 0 or speed <= 0 or step <= 0:
        return 13
    points = (stop - start) / step + 1.0
    if not points >= 1.0:
        return 13
    m = int(points)
    kept = []
    for i, c in enumerate(counters):
        t = ((c - counters[0]) % WRAP) / 4.0 / 2.0 / clock / 1000.0
        if i == 0:
            kept.append(t)
            continue
        if t == 0.0:
            break
        if t <= kept[-1]:
            continue
        if filt != 0.0 and t - kept[-1] < filt:
            continue
        kept.append(t)
    if len(kept) < 2:
        return 13
    per_second = speed / step
    k, time, out = 0, 0.0, []
    for _ in range(m):
        while k < len(kept) - 2 and time > kept[k + 1]:
            k += 1
        lam = (k * step + start) + (time - kept[k]) / (kept[k + 1] - kept[k]) * step
        out.append(lam / 1e9)
        time += 1.0 / per_second
    return out


# clock 10: 800 ticks are 0.01 s, one log step at 1 nm/s and 0.01 nm.
CASES = [
    ("even", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.01, [800 * i for i in range(11)]),
    ("uneven", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.01,
     [0, 700, 1650, 2400, 3300, 4050, 4900, 5600, 6500, 7300, 8100]),
    ("wraps", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.01,
     [(WRAP - 1000 + 790 * i) % WRAP for i in range(11)]),
    ("filtered", 10.0, 0.005, 1550.0, 1550.1, 1.0, 0.01,
     [0, 800, 830, 1600, 2400, 2420, 3200, 4000]),
    ("ends at a zero time and extrapolates", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.01,
     [5000, 5800, 6600, 7400, 5000, 9000]),
    ("one time kept", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.01, [100, 100]),
    ("zero speed", 10.0, 0.0, 1550.0, 1550.1, 0.0, 0.01, [0, 800]),
    ("zero step", 10.0, 0.0, 1550.0, 1550.1, 1.0, 0.0, [0, 800]),
]


def main():
    with open("tick_log_cases.txt", "w") as f:
        for name, clock, filt, start, stop, speed, step, counters in CASES:
            result = convert(counters, clock, filt, start, stop, speed, step)
            f.write(name + "\n")
            f.write(" ".join(repr(v) for v in (clock, filt, start, stop, speed, step)) + "\n")
            f.write(" ".join(str(c) for c in counters) + "\n")
            if isinstance(result, int):
                f.write("result %d\n" % result)
            else:
                f.write(" ".join("%.17g" % v for v in result) + "\n")


if __name__ == "__main__":
    main()
