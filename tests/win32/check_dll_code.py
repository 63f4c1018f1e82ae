#!/usr/bin/env python3
"""Checks the machine code of the 32-bit Windows DLL for what its callers' 4-byte stack alignment and the C
runtime it runs on need:
  - every function that keeps 256-bit (ymm) or 128-bit values on the stack with an aligned move realigns ESP
    in its prologue (`and $0xffffffe0,%esp` for ymm, at least `and $0xfffffff0,%esp` for xmm);
  - no ymm stack access uses an aligned move at all when its function was not realigned to 32;
  - memcpy, memmove and memset are the library's own (none imported from msvcrt.dll).
usage: check_dll_code.py OBJDUMP zox.dll
"""
import re
import subprocess
import sys

objdump, dll = sys.argv[1], sys.argv[2]
faults = []

headers = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
for name in ("memcpy", "memmove", "memset"):
    if re.search(r"^\s+[0-9a-f]+\s+\d+\s+" + name + r"$", headers, re.M):
        faults.append(f"{name} is imported from the C runtime")

code = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], capture_output=True, text=True, check=True).stdout
stack = re.compile(r"\((%esp|%ebp)[,)]")
aligned_move = re.compile(r"\s(v?movaps|v?movapd|v?movdqa|vmovntdq|movntdq)\s")
functions = ymm_functions = 0
for chunk in re.split(r"\n(?=[0-9a-f]+ <[^>]+>:\n)", code):
    head = re.match(r"[0-9a-f]+ <([^>]+)>:", chunk)
    if not head:
        continue
    functions += 1
    lines = chunk.split("\n")
    prologue = "\n".join(lines[:48])
    to32 = re.search(r"and\s+\$0xffffffe0,%esp", prologue) is not None
    to16 = to32 or re.search(r"and\s+\$0xfffffff0,%esp", prologue) is not None
    ymm = [l for l in lines if "%ymm" in l and stack.search(l)]
    if ymm:
        ymm_functions += 1
        if not to32:
            faults.append(f"{head.group(1)}: {len(ymm)} ymm stack accesses, ESP not realigned to 32")
    for l in lines:
        if stack.search(l) and aligned_move.search(l):
            if ("%ymm" in l and not to32) or ("%xmm" in l and not to16):
                faults.append(f"{head.group(1)}: aligned stack access without realignment: {l.strip()}")
                break
print(f"{functions} functions, {ymm_functions} keep ymm values on the stack")
for f in faults:
    print("FAULT", f)
sys.exit(1 if faults else 0)
