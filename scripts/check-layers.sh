#!/usr/bin/env bash
# Fails when a folder includes a header of a folder it does not declare in CMake
# (kiv_library / kiv_test_suite DEPS, target_link_libraries), or of a folder above
# it in the layer order; when the declared edges make a cycle; when code
# outside platform/ reads the wall clock itself; or when a file of a cash box or
# automaton folder includes the cash peripheral's header (it reaches the
# peripheral through the narrow interface it is given); or when a file of the
# application or the user-interface bridge gives a user-interface code a name
# of its own (a constant of the same value and a like name).
#   scripts/check-layers.sh [--root DIR]   check the tree (default: this repository)
#   scripts/check-layers.sh --self-test    plant faults in a small copy and expect each to fail
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec python3 - "$here/.." "$@" <<'EOF'
import os, re, shutil, subprocess, sys, tempfile

# The main program, from the bottom up; folders of one rank may use each other
# where they declare it, without a cycle.
RANKS = {
    "platform": 0, "KivCore": 1, "kivtools": 2, "KivBase": 3,
    "Data": 4, "securityagent": 4, "Monitoring": 4,
    "Peripherals": 5, "Services": 6,
    "Central_Proxy": 7, "MsgCom": 7, "TicketProcessing": 7, "mmi": 7,
    "Appli": 8,
}
# Libraries and tools beside the main program: the base layers only, plus the
# contracts (target: the path prefixes of its files) they declare. A contract's
# own files include only files of that contract.
SIDE_BASE = {"platform", "KivCore", "kivtools"}
SIDE = {"rororoduz", "TpDll", "Parcolin"}
CONTRACTS = {
    "kiv_inta": ("Services/Inta/",),
    "kiv_xdr": ("Data/XdrCoding.", "Data/XdrBasicRecords.", "Data/XdrParameterRecords."),
    "kiv_tp": ("TpDll/ITpAutomaton.h", "TpDll/ITpTool.h", "TpDll/TpgContext.h", "TpDll/TpCodes.h",
               "TpDll/TpExports.h", "TpDll/TpBusinessDay.h"),
}
ALL_CONTRACT_PREFIXES = tuple(p for prefixes in CONTRACTS.values() for p in prefixes)
# Stand-ins, tests and benchmarks may use whatever they declare, directly or through it;
# stand-ins also the headers of the interfaces they stand in for, wherever those live.
FREE = {"sim", "tests", "bench"}
HEADERS_FREE = {"sim"}
# Where the wall clock may be read directly.
CLOCK_FREE = ("platform/", "sim/", "bench/", "tests/platform/")
CLOCK_READ = re.compile(r"std::time\s*\(|(?<![\w:])time\s*\(\s*(nullptr|NULL|0)\s*\)|system_clock::now")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The cash library's folders whose files see the peripheral only through an interface.
PERIPH_HEADER = "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
PERIPH_FREE_FOLDER = re.compile(
    r"^rororoduz/src/([^/]*automaton|[^/]*unit|coinhopper|hopperbase|recyclerhopper|rororoduz_[^/]*|tdhopper)/")
SOURCE_EXT = (".cpp", ".h", ".hpp", ".c", ".cc")
# The user-interface contract: its codes are included, never named again.
UI_CONTRACT = ("mmi/MMICodes.h", "mmi/MMIRecords.h")
UI_CONTRACT_USERS = ("Appli/", "mmi/")
CONTRACT_CODE = re.compile(r"^\s*(?:inline\s+constexpr\s+[\w:]+\s+)?([A-Za-z_]\w*)\s*=\s*(\d+)\s*[,;]")
LOCAL_CONSTANT = re.compile(
    r"\b(?:constexpr|const)\s+(?:std::)?(?:u?int(?:8|16|32|64)_t|int|short|long|unsigned)\s+(k\w+)\s*=\s*(\d+)\s*;(.*)"
    r"|^\s*(k[A-Z]\w*)\s*=\s*(\d+)\s*,?(\s*//.*)?$")
LOCAL_ALIAS = re.compile(
    r"\bconstexpr\s+(?:std::)?(?:u?int(?:8|16|32|64)_t|int|short|long|unsigned)\s+k\w+\s*=\s*(?:MMICode\()?([A-Z]\w+)\)?\s*;")
# Words a local name adds to a code's own without naming another thing.
CODE_FILLER_WORDS = {"mmi", "kiv", "tag", "command", "code", "msg", "message", "evt", "event", "user", "type",
                     "usertype"}
# The record kinds are of another numbering than the events' codes.
UI_OTHER_NUMBERINGS = {"EMMIMessageKind"}
CODE_PREFIXES = ("KIVMMI_EVT_USERTYPE_", "KIVMMI_EVT_", "KIVMMI_TAG_", "KIVMMI_", "E_KIV_", "E_", "k")


def skipped_dir(path, name):
    return name.startswith(".") or name.startswith("build") or os.path.exists(os.path.join(path, name, "CMakeCache.txt"))


def walk(root):
    units, sources = [], []
    for path, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not skipped_dir(path, d))
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        rel = "" if rel == "." else rel
        if "CMakeLists.txt" in files and rel:
            units.append(rel)
        for f in files:
            if f.endswith(SOURCE_EXT) or f.endswith(".cmake") or f == "CMakeLists.txt":
                sources.append((rel + "/" + f) if rel else f)
    return sorted(units, key=len, reverse=True), sources


def unit_of(path, units):
    for u in units:
        if path.startswith(u + "/"):
            return u
    return None


def top(unit):
    return unit.split("/", 1)[0]


def cmake_calls(text):
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b(\w+)\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield m.group(1).lower(), text[m.end():i - 1].split()


def read_targets(root, units, sources):
    target_unit, target_deps = {}, {}
    for src in sources:
        if not (src.endswith("CMakeLists.txt") or src.endswith(".cmake")):
            continue
        unit = unit_of(src, units) if not src.endswith("/CMakeLists.txt") else src.rsplit("/", 1)[0]
        if unit is None:
            continue
        with open(os.path.join(root, src), errors="replace") as f:
            text = f.read()
        declared = []  # this file's targets: a call on a variable (a loop over them) counts for each
        for name, args in cmake_calls(text):
            if not args:
                continue
            if name in ("kiv_library", "kiv_test_suite", "add_library", "add_executable"):
                declared.append(args[0])
                target_unit.setdefault(args[0], unit)
                deps = target_deps.setdefault(args[0], set())
                if name == "kiv_test_suite":
                    deps.add("kiv_test_support")
                if name.startswith("kiv_") and "DEPS" in args:
                    deps.update(args[args.index("DEPS") + 1:])
            elif name in ("target_link_libraries", "add_dependencies"):
                for target in declared if args[0].startswith("${") else [args[0]]:
                    target_deps.setdefault(target, set()).update(args[1:])
            elif name == "set" and args[0].startswith("KIV_BENCH_DEPS_"):
                stem = args[0][len("KIV_BENCH_DEPS_"):]
                target_unit.setdefault("bench_" + stem, unit)
                target_deps.setdefault("bench_" + stem, set()).update(args[1:])
    return target_unit, target_deps


def declared_edges(units, target_unit, target_deps):
    """Folder to the folders it declares, and folder to the contracts it declares."""
    edges = {u: set() for u in units}
    contracts = {u: set() for u in units}
    for target, deps in target_deps.items():
        unit = target_unit.get(target)
        if unit is None:
            continue
        for dep in deps:
            if dep in CONTRACTS:
                contracts[unit].update(CONTRACTS[dep])
            elif dep in target_unit and target_unit[dep] != unit:
                edges[unit].add(target_unit[dep])
    return edges, contracts


def closure(unit, edges):
    seen, stack = set(), [unit]
    while stack:
        for d in edges.get(stack.pop(), ()):
            if d not in seen:
                seen.add(d)
                stack.append(d)
    return seen


def find_cycle(edges):
    state, path = {}, []

    def visit(u):
        state[u] = 1
        path.append(u)
        for d in sorted(edges.get(u, ())):
            if state.get(d) == 1:
                return path[path.index(d):] + [d]
            if d not in state:
                found = visit(d)
                if found:
                    return found
        path.pop()
        state[u] = 2
        return None

    for u in sorted(edges):
        if u not in state:
            found = visit(u)
            if found:
                return found
    return None


def edge_fault(unit, dep):
    """Why a folder may not use another at all, or None."""
    t, d = top(unit), top(dep)
    if t in FREE or t == d:
        return None
    if t in RANKS:
        if d in RANKS:
            return f"lies above {unit}/" if RANKS[d] > RANKS[t] else None
        return "lies beside the main program"
    if t in SIDE:
        return None if d in SIDE_BASE else f"is not a base layer of {unit}/"
    return None


def name_words(name):
    for prefix in CODE_PREFIXES:
        if name.startswith(prefix) and len(name) > len(prefix):
            name = name[len(prefix):]
            break
    name = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    return {w for w in name.lower().split("_") if len(w) >= 3}


def alike(local, code):
    """Every word of the local name is a word of the code's, or one begins the other."""
    words = local - CODE_FILLER_WORDS
    return bool(words) and all(any(a.startswith(b) or b.startswith(a) for b in code) for a in words)


def contract_codes(root):
    """Value to the contract's names of that value."""
    codes = {}
    for header in UI_CONTRACT:
        path = os.path.join(root, header)
        if not os.path.isfile(path):
            continue
        numbering = None
        with open(path, errors="replace") as f:
            for line in f:
                line = line.split("//", 1)[0]
                opened = re.match(r"\s*enum\s+(?:class\s+)?(\w+)", line)
                if opened:
                    numbering = opened.group(1)
                elif line.startswith("}"):
                    numbering = None
                m = CONTRACT_CODE.match(line)
                if m and numbering not in UI_OTHER_NUMBERINGS:
                    codes.setdefault(int(m.group(2)), []).append(m.group(1))
    return codes


def shadowed_code(line, codes):
    """The contract name a local constant of this line gives a second name, or None."""
    alias = LOCAL_ALIAS.search(line)
    if alias and any(alias.group(1) in names for names in codes.values()):
        return alias.group(1)
    m = LOCAL_CONSTANT.search(line)
    if not m:
        return None
    local, value, rest = (m.group(1), int(m.group(2)), m.group(3)) if m.group(1) else (
        m.group(4), int(m.group(5)), m.group(6) or "")
    for name in codes.get(value, ()):
        if re.search(r"\b" + name + r"\b", rest) or alike(name_words(local), name_words(name)):
            return name
    return None


def check(root):
    units, sources = walk(root)
    codes = contract_codes(root)
    target_unit, target_deps = read_targets(root, units, sources)
    edges, contracts = declared_edges(units, target_unit, target_deps)
    faults = []
    for unit in sorted(edges):
        for dep in sorted(edges[unit]):
            why = edge_fault(unit, dep)
            if why:
                faults.append(f"{unit}/CMakeLists.txt: declares {dep}/, which {why}")
    graph = {u: edges[u] | ({unit_of(c, units) or top(c) for c in contracts[u]} - {u}) for u in edges}
    cycle = find_cycle(graph)
    if cycle:
        faults.append("declared edges make a cycle: " + " -> ".join(cycle))

    closures = {}
    for src in sources:
        if not src.endswith(SOURCE_EXT):
            continue
        unit = unit_of(src, units)
        # The tests' own support headers serve every suite.
        if unit is None or unit == "tests":
            continue
        with open(os.path.join(root, src), errors="replace") as f:
            lines = f.read().split("\n")
        clock_checked = not src.startswith(CLOCK_FREE)
        own_contract = next((c for c in CONTRACTS.values() if src.startswith(c)), None)
        ui_checked = src.startswith(UI_CONTRACT_USERS) and src not in UI_CONTRACT
        for number, line in enumerate(lines, 1):
            shadowed = shadowed_code(line, codes) if ui_checked else None
            if shadowed:
                faults.append(f"{src}:{number}: names {shadowed} again; include {UI_CONTRACT[0]} and use its name")
            if clock_checked and CLOCK_READ.search(line.split("//", 1)[0]):
                faults.append(f"{src}:{number}: reads the wall clock outside platform/ (use platform::Now)")
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if header == PERIPH_HEADER and PERIPH_FREE_FOLDER.match(src):
                faults.append(f"{src}:{number}: includes {header}; a box, automaton or device unit uses the interface it is given")
                continue
            if not os.path.isfile(os.path.join(root, header)):
                continue
            if own_contract and not header.startswith(own_contract):
                faults.append(f"{src}:{number}: includes {header}; a contract's files include only its own")
                continue
            dep = unit_of(header, units)
            if dep is None or dep == unit:
                continue
            t = top(unit)
            # A header-only contract: where declared, and in stand-ins and tests always.
            if header.startswith(ALL_CONTRACT_PREFIXES if t in FREE else tuple(contracts[unit])):
                continue
            why = edge_fault(unit, dep)
            if why:
                faults.append(f"{src}:{number}: includes {header}; {dep}/ {why}")
                continue
            if t in FREE:
                if top(dep) == t or (t in HEADERS_FREE and not header.endswith((".cpp", ".c"))):
                    continue
                if unit not in closures:
                    closures[unit] = closure(unit, edges)
                if dep not in closures[unit]:
                    faults.append(f"{src}:{number}: includes {header}; {unit}/ does not link {dep}/")
            elif dep not in edges.get(unit, ()):
                faults.append(f"{src}:{number}: includes {header}; {unit}/ does not declare {dep}/")
    return faults


def self_test(root):
    """A copy of the build files with a few sources: clean, then each planted fault."""
    plants = {
        "kivtools include of Appli": ("kivtools/Planted.cpp", '#include "Appli/Planted.h"\n'),
        "undeclared include": ("KivBase/Planted.cpp", '#include "Monitoring/Planted.h"\n'),
        "clock read": ("Data/Planted.cpp", "long Now() { return std::time(nullptr); }\n"),
        "side library using the main program": ("rororoduz/Planted.cpp", '#include "KivBase/Planted.h"\n'),
        "side library using an undeclared contract": ("rororoduz/Planted.cpp", '#include "Data/XdrCoding.h"\n'),
        "contract including outside itself": ("Data/XdrCoding.planted.cpp", '#include "KivBase/Planted.h"\n'),
        "automaton including the cash peripheral": ("rororoduz/src/chsautomaton/Planted.cpp",
                                                    '#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"\n'),
        "box including the cash peripheral": ("rororoduz/src/rororoduz_hopper/Planted.cpp",
                                              '#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"\n'),
        "device unit including the cash peripheral": ("rororoduz/src/dioboardunit/Planted.cpp",
                                                      '#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"\n'),
        "second name of a user-interface code": ("Appli/Planted.cpp",
                                                 "constexpr std::int16_t kButtonSelected = 243;\n"),
        "user-interface code named again in a comment": ("Appli/Planted.cpp",
                                                         "constexpr std::uint16_t kEntry = 56;  // KIVMMI_TAG_KEY_TEXT\n"),
        "second name given to a user-interface code's name": ("Appli/Planted.cpp",
                                                               "constexpr std::int16_t kEnd = E_FUNCTION_END;\n"),
        "second name that repeats the code's user-type words": ("Appli/Planted.cpp",
                                                                 "constexpr std::int32_t kUserTypeKeyboard = 534;\n"),
        "second name as a const": ("Appli/Planted.cpp", "static const int kKeyboard = 534;\n"),
        "second name as an enumerator": ("Appli/Planted.cpp", "enum EKeys {\n    kKeyboard = 534,\n};\n"),
    }
    with tempfile.TemporaryDirectory() as tmp:
        _, sources = walk(root)
        for src in sources:
            if src.endswith("CMakeLists.txt") or src.endswith(".cmake"):
                os.makedirs(os.path.join(tmp, os.path.dirname(src)), exist_ok=True)
                shutil.copy(os.path.join(root, src), os.path.join(tmp, src))
        for folder in ("Appli", "Monitoring", "KivBase", "kivtools", "Data", "rororoduz"):
            os.makedirs(os.path.join(tmp, folder), exist_ok=True)
            with open(os.path.join(tmp, folder, "Planted.h"), "w") as f:
                f.write("#pragma once\n")
        with open(os.path.join(tmp, "Data/XdrCoding.h"), "w") as f:
            f.write("#pragma once\n")
        os.makedirs(os.path.join(tmp, "mmi"), exist_ok=True)
        with open(os.path.join(tmp, UI_CONTRACT[0]), "w") as f:
            f.write("enum EMMICommand {\n    E_BUTTON_SELECTED = 243,\n    E_FUNCTION_END = 450,\n"
                    "    KIVMMI_EVT_USERTYPE_KEYBOARD = 534,\n};\n"
                    "enum class EMMIEventTag : std::uint16_t {\n    KIVMMI_TAG_KEY_TEXT = 56,\n};\n")
        os.makedirs(os.path.join(tmp, "rororoduz/src/chsautomaton"), exist_ok=True)
        os.makedirs(os.path.join(tmp, "rororoduz/src/rororoduz_hopper"), exist_ok=True)
        os.makedirs(os.path.join(tmp, "rororoduz/src/dioboardunit"), exist_ok=True)
        if not os.path.exists(os.path.join(tmp, "rororoduz/CMakeLists.txt")):
            with open(os.path.join(tmp, "rororoduz/CMakeLists.txt"), "w") as f:
                f.write("kiv_library(rororoduz_core DEPS kivtools platform)\n")
        with open(os.path.join(tmp, "Appli/Uses.cpp"), "w") as f:
            f.write('#include "Data/Planted.h"\n#include "kivtools/Planted.h"\n'
                    "constexpr std::int16_t kMenuEnd = 243;\nconstexpr int kButtonCount = 4;\n")
        clean = check(tmp)
        if clean:
            print("self-test: the clean copy fails:\n  " + "\n  ".join(clean))
            return 1
        failed = 0
        for what, (path, text) in plants.items():
            with open(os.path.join(tmp, path), "w") as f:
                f.write(text)
            faults = check(tmp)
            os.remove(os.path.join(tmp, path))
            if not any(fault.startswith(path) for fault in faults):
                print(f"self-test: a planted {what} ({path}) passes")
                failed = 1
        # A declared edge upwards, which would also close a cycle.
        cm = os.path.join(tmp, "kivtools/CMakeLists.txt")
        with open(cm, "a") as f:
            f.write("target_link_libraries(kivtools PUBLIC Appli)\n")
        if not any("cycle" in fault for fault in check(tmp)):
            print("self-test: a declared cycle passes")
            failed = 1
        print("self-test: " + ("FAILED" if failed else "every planted fault is found"))
        return failed


def main(argv):
    root = os.path.abspath(argv[1])
    args = argv[2:]
    if args[:1] == ["--self-test"]:
        return self_test(root)
    if args[:1] == ["--root"] and len(args) > 1:
        root = os.path.abspath(args[1])
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)")
        return 1
    print("check-layers: the layers hold")
    return 0


sys.exit(main(sys.argv))
EOF
