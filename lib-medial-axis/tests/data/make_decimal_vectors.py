#!/usr/bin/env python3
"""Writes decimal_vectors.txt: sums, differences, products and quotients at
50 significant digits, rounded half to even, as Python's decimal module
computes them. Each line: operation, a, b, result; numbers as
[-]digits e exponent (integer coefficient, no point)."""

import decimal
import random
from pathlib import Path

ctx = decimal.Context(prec=50, rounding=decimal.ROUND_HALF_EVEN,
                      Emax=10**6, Emin=-10**6, traps=[])
rng = random.Random(20261214)


def text(d):
    sign, digits, exponent = d.as_tuple()
    coefficient = "".join(map(str, digits)).lstrip("0") or "0"
    return ("-" if sign and coefficient != "0" else "") + coefficient + "e" + str(exponent)


def number(max_digits=50, exp_range=(-60, 60)):
    n = rng.randint(1, max_digits)
    digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
    sign = rng.choice(["", "-"])
    return decimal.Decimal(f"{sign}{digits}e{rng.randint(*exp_range)}")


def pair():
    kind = rng.random()
    a = number()
    if kind < 0.45:
        return a, number()
    if kind < 0.6:
        # Close magnitudes: cancellation and carries.
        b = number(exp_range=(a.adjusted() - 52, a.adjusted() - 40))
        return a, b
    if kind < 0.7:
        # The smaller operand near the addition cut-off.
        b = number(max_digits=5, exp_range=(a.adjusted() - 60, a.adjusted() - 48))
        return a, b
    if kind < 0.8:
        return a, ctx.add(ctx.minus(a), number(max_digits=10, exp_range=(-70, -40)))
    if kind < 0.9:
        # Exact ties for the division by two and for sums with a half.
        odd = decimal.Decimal(str(rng.randrange(10**49 + 1, 10**50, 2)))
        return odd, decimal.Decimal(rng.choice(["2", "5e-1", "-5e-1", "2e5"]))
    small = lambda: ctx.scaleb(decimal.Decimal(rng.randint(1, 10**18 - 1)), rng.randint(-20, 20))
    return small(), small()


ops = {"add": ctx.add, "sub": ctx.subtract, "mul": ctx.multiply, "div": ctx.divide}
lines = []
for name, op in ops.items():
    for _ in range(600):
        a, b = pair()
        if name == "div" and b == 0:
            continue
        lines.append(f"{name} {text(a)} {text(b)} {text(op(a, b))}")

out = Path(__file__).with_name("decimal_vectors.txt")
out.write_text("\n".join(lines) + "\n")
print(f"wrote {len(lines)} vectors to {out}")
