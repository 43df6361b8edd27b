#!/usr/bin/env python3
"""Checks the tone generator's objects for code the wrong processor could be handed.

    check_kernel_objects.py OBJECT...

- The AVX2 kernel's object (avx2.cpp.o) defines nothing with external linkage but the
  kernel's description, and nothing weak: an inline or template function it shared with the
  other objects would be emitted in both, and the linker could keep its AVX2 copy for all.
- Every other object holds only baseline x86-64 instructions (SSE2, no VEX, no SSE3 or later),
  so the scalar and SSE2 paths and everything around them run on any x86-64 processor.
"""
import re
import subprocess
import sys

AVX2_EXPORTS = {"Avx2Kernel"}
# What the sanitizers' instrumentation adds to an object by itself.
INSTRUMENTATION = re.compile(r"^(___?asan|__odr_asan|__sanitizer|__tsan|__ubsan)")
# SSE3, SSSE3, SSE4.1, SSE4.2 and later extensions' mnemonics (AVX and later are VEX or EVEX
# encoded, and objdump names them with a leading v).
LATER = re.compile(
    r"^(addsubp[sd]|hadd|hsub|movddup|movs[hl]dup|lddqu|monitor|mwait|pshufb|palignr|pabs|"
    r"phadd|phsub|pmaddubsw|pmulhrsw|psign|blendv?p[sd]|pblend|round[ps][sd]|dpp[sd]|insertps|"
    r"extractps|pextr[bdq]|pinsr[bdq]|pmaxs[bd]|pmaxu[wd]|pmins[bd]|pminu[wd]|pmovsx|pmovzx|"
    r"pmuldq|pmulld|ptest|pcmpeqq|packusdw|movntdqa|mpsadbw|phminposuw|pcmpgtq|pcmp[ei]str|"
    r"crc32|popcnt|lzcnt|tzcnt|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|"
    r"movbe|aes|pclmul|sha|v[a-z])")


def defined_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            yield fields[0], fields[1]


def mnemonics(path):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-M", "suffix", path],
                         check=True, capture_output=True, text=True).stdout
    function = "?"
    for line in out.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            function = header.group(1)
            continue
        instruction = re.match(r"^\s+[0-9a-f]+:\s+(?:(?:rep|repz|repnz|lock|notrack|bnd)\s+)*(\S+)", line)
        if instruction:
            yield function, instruction.group(1)


def main(paths):
    problems = []
    kernel_objects = [p for p in paths if p.endswith("avx2.cpp.o")]
    if len(kernel_objects) != 1:
        problems.append(f"expected one avx2.cpp.o among {paths}")
    for path in paths:
        if path.endswith("avx2.cpp.o"):
            for name, kind in defined_symbols(path):
                if INSTRUMENTATION.match(name):
                    continue
                if kind in "WwVv":
                    problems.append(f"{path}: weak symbol {name}")
                elif kind.isupper() and name not in AVX2_EXPORTS:
                    problems.append(f"{path}: {name} has external linkage ({kind})")
        else:
            for function, mnemonic in mnemonics(path):
                if LATER.match(mnemonic):
                    problems.append(f"{path}: {function} uses {mnemonic}")
    for problem in problems[:40]:
        print(problem)
    print(f"checked {len(paths)} objects: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
