#!/usr/bin/env python3
"""The API document as a contract: one scripted session through the built
server run alone (each family of routes once, with a success and a refusal),
and every answer held against what the document declares for its operation
and status: the status must be declared, the content type must be the
declared one, and a JSON answer must validate against the declared schema
(JSON Schema 2020-12, python3-jsonschema).

Usage: api_contract.py <velloran executable> <a DXF drawing>
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import jsonschema

METHODS = ("get", "post", "put", "patch", "delete")


class Contract:
    def __init__(self, document):
        self.document = document
        self.components = document["components"]
        self.routes = []
        for path, item in document["paths"].items():
            pattern = "^" + re.sub(r"\\\{[a-z_]+\\\}", "[^/]+", re.escape(path)) + "$"
            literal = sum(1 for s in path.split("/") if "{" not in s)
            for method in METHODS:
                if method in item:
                    self.routes.append((method, re.compile(pattern), literal, item[method]))
        self.checked = 0
        self.operations = set()
        self.failures = []

    def operation(self, method, path):
        # The most literal template wins, as the server's lookup ranks them.
        found = [(literal, op) for m, pattern, literal, op in self.routes
                 if m == method and pattern.match(path)]
        if not found:
            return None
        return max(found, key=lambda f: f[0])[1]

    def resolve(self, value):
        while "$ref" in value:
            node = self.document
            for part in value["$ref"][2:].split("/"):
                node = node[part]
            value = node
        return value

    def validator(self, schema):
        root = dict(schema)
        root["$schema"] = "https://json-schema.org/draft/2020-12/schema"
        root["components"] = self.components
        return jsonschema.Draft202012Validator(root)

    def check(self, method, path, status, content_type, body):
        where = f"{method.upper()} {path} -> {status}"
        operation = self.operation(method, path.split("?")[0])
        if operation is None:
            self.failures.append(f"{where}: no operation of the document")
            return
        self.operations.add(operation["operationId"])
        declared = operation["responses"].get(str(status))
        if declared is None:
            self.failures.append(f"{where}: status not declared by {operation['operationId']}")
            return
        declared = self.resolve(declared)
        content = declared.get("content")
        if not content:
            if body:
                self.failures.append(f"{where}: a body where none is declared")
            return
        if content_type not in content:
            self.failures.append(f"{where}: content type {content_type}, declared {list(content)}")
            return
        self.checked += 1
        if content_type != "application/json":
            return
        schema = content[content_type]["schema"]
        try:
            instance = json.loads(body)
        except ValueError as error:
            self.failures.append(f"{where}: not JSON: {error}")
            return
        errors = sorted(self.validator(schema).iter_errors(instance), key=lambda e: list(e.path))
        for error in errors[:3]:
            self.failures.append(f"{where}: {list(error.absolute_path)}: {error.message[:300]}")


class Server:
    def __init__(self, executable, home):
        os.makedirs(os.path.join(home, "lib"))
        env = {"HOME": home, "PATH": "/usr/bin:/bin"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        self.process = subprocess.Popen(
            [executable, "--server", "--port", "0", "--library-db",
             os.path.join(home, "lib", "library.db")],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.port = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            found = re.search(r"Velloran server listening on http://[^ ]*:(\d+)", line)
            if found:
                self.port = int(found.group(1))
                break
        if self.port is None:
            raise RuntimeError("the server printed no listening line")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        rest, _ = self.process.communicate(timeout=60)
        return self.process.returncode, rest


class Session:
    def __init__(self, port, contract):
        self.base = f"http://127.0.0.1:{port}"
        self.contract = contract

    def call(self, method, path, body=None, expect=None, raw=None):
        data = None
        headers = {}
        if raw is not None:
            data = raw.encode()
        elif body is not None:
            data = json.dumps(body).encode()
        if data is not None:
            headers["Content-Type"] = "application/json"
        request = urllib.request.Request(self.base + path, data=data, method=method.upper(),
                                         headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=120) as answer:
                status, content_type, text = answer.status, answer.headers.get_content_type(), \
                    answer.read().decode()
        except urllib.error.HTTPError as error:
            status, content_type, text = error.code, error.headers.get_content_type(), \
                error.read().decode()
        self.contract.check(method, path, status, content_type, text)
        if expect is not None and status not in (expect if isinstance(expect, tuple) else (expect,)):
            self.contract.failures.append(
                f"{method.upper()} {path}: status {status}, expected {expect}: {text[:300]}")
        try:
            value = json.loads(text) if text and content_type == "application/json" else None
        except ValueError:
            value = None
        return status, value


def scripted_session(s, dxf, scratch):
    # Projects.
    s.call("get", "/projects", expect=200)
    s.call("get", "/projects:defaults", expect=200)
    s.call("post", "/projects:new", {"stock": {"x": -1, "y": 1, "z": 1}}, expect=422)
    _, state = s.call("post", "/projects:new", {"name": "Contract"}, expect=201)
    pid = state["id"]
    p = "/projects/" + pid
    s.call("get", p, expect=200)
    s.call("get", "/projects/no-such-project", expect=404)
    s.call("post", "/projects:open", {}, expect=400)
    # Setup.
    s.call("put", p + "/setup/stock", {"x": 200, "y": 150, "z": 12}, expect=200)
    s.call("put", p + "/setup/machine", {}, expect=400)
    s.call("put", p + "/setup/z-datum", {"z_datum": "NOWHERE"}, expect=422)
    s.call("put", p + "/setup/notes", {"notes": "contract"}, expect=200)
    s.call("put", p + "/setup/name", {"name": "Contract run"}, expect=200)
    s.call("put", p + "/setup/work-offset", {"work_offset": "G55"}, expect=200)
    s.call("put", p + "/setup/clearance", {"clearance": 5}, expect=200)
    s.call("put", p + "/setup/entry-strategy", {"strategy": {"type": "ramp", "ramp_angle": 3}},
           expect=200)
    s.call("put", p + "/setup/optimization", {"voxel_resolution": 0.5,
                                              "auto_voxel_resolution": True}, expect=200)
    s.call("put", p + "/setup/keep-outs", {"keep_outs": [{
        "id": "", "name": "clamp", "shape": "RECTANGLE", "x0": -30, "y0": -30, "x1": -20,
        "y1": -20, "radius": 0, "path_id": None, "bottom": 0, "top": 20, "margin": 1,
        "frame": "WORK"}]}, expect=200)
    s.call("put", p + "/setup/waste-areas", {"waste_areas": []}, expect=200)
    _, machines = s.call("get", "/machines", expect=200)
    s.call("put", p + "/setup/machine", {"machine_id": machines[0]["id"]}, expect=200)
    # Parts and imports.
    s.call("post", p + "/parts:import-dxf", {}, expect=400)
    s.call("post", p + "/parts:import-dxf", {"path": dxf, "name": "plate"}, expect=200)
    # A drawing that does not read is refused as the user's.
    s.call("post", p + "/parts:import-dxf", {"content": "0\nSECTION\n2\nENTITIES\n"},
           expect=422)
    _, parts = s.call("get", p + "/parts", expect=200)
    part = p + "/parts/" + parts[0]["id"]
    s.call("get", part, expect=200)
    s.call("get", p + "/parts/no-such-part", expect=404)
    _, paths = s.call("get", part + "/paths", expect=200)
    closed = [x for x in paths if x["closed"]]
    path_id = (closed or paths)[0]["id"]
    path = part + "/paths/" + path_id
    s.call("get", path, expect=200)
    s.call("get", path + "/geometry", expect=200)
    s.call("get", part + "/geometry", expect=200)
    s.call("get", p + "/geometry", expect=200)
    s.call("post", part + "/paths:query", {}, expect=200)
    s.call("post", part + "/paths:query", {"bbox": {"min": {"x": 0}}}, expect=422)
    s.call("post", part + "/modifiers", {"type": "transform", "translate_x": 1, "translate_y": 0,
                                         "scale": 1, "rotation": 0}, expect=200)
    s.call("patch", part + "/modifiers/0", {"type": "flip", "axis": "X"}, expect=200)
    s.call("delete", part + "/modifiers/7", expect=404)
    s.call("delete", part + "/modifiers/0", expect=200)
    s.call("post", part + "/path-groups", {"name": "outline", "path_ids": [path_id]}, expect=200)
    _, part_record = s.call("get", part, expect=200)
    group = part + "/path-groups/" + part_record["path_groups"][0]["id"]
    s.call("post", group + "/rename", {"name": "  "}, expect=422)
    s.call("post", group + "/rename", {"name": "edge"}, expect=200)
    s.call("post", group + "/remove-path", {"path_id": path_id}, expect=200)
    s.call("post", group + "/add-path", {"path_id": path_id}, expect=200)
    s.call("delete", group, expect=200)
    # Paths.
    s.call("post", path + "/rename", {"name": "outline"}, expect=200)
    s.call("put", path + "/modifier", {"style": "CORNER", "diameter": 3}, expect=(200, 422))
    s.call("delete", path + "/modifier", expect=(200, 422))
    s.call("put", path + "/modifiers", {"modifiers": "none"}, expect=422)
    s.call("post", p + "/paths:modifiers", {"paths": []}, expect=(200, 422))
    # Groups and operations.
    s.call("get", p + "/operations/types", expect=200)
    s.call("post", p + "/groups", {"name": "roughing"}, expect=200)
    _, groups = s.call("get", p + "/groups", expect=200)
    gid = [g for g in groups if g.get("child_ids") is not None][-1]["id"]
    s.call("patch", p + "/groups/" + gid + "/properties", {"h_feed_rate": 800}, expect=200)
    s.call("post", p + "/groups/" + gid + "/rename", {}, expect=422)
    s.call("post", p + "/operations", {"type": "no_such_kind"}, expect=422)
    s.call("post", p + "/operations", {"type": "pocket", "edge": {
        "part_id": parts[0]["id"], "path_id": path_id}}, expect=200)
    s.call("post", p + "/operations:batch", {"operations": [{"type": "contour", "edge": {
        "part_id": parts[0]["id"], "path_id": path_id}}]}, expect=200)
    _, operations = s.call("get", p + "/operations", expect=200)
    pocket = [o for o in operations if o["type"] == "pocket"][0]["id"]
    contour = [o for o in operations if o["type"] == "contour"][0]["id"]
    op = p + "/operations/" + pocket
    s.call("get", op, expect=200)
    s.call("get", p + "/operations/no-such-operation", expect=404)
    s.call("patch", op + "/properties", {"depth": "deep"}, expect=422)
    s.call("post", op + "/rename", {"name": "pocket one"}, expect=200)
    s.call("put", op + "/enabled", {"enabled": True}, expect=200)
    s.call("put", op + "/tool_preset", {"tool_preset_id": None}, expect=200)
    s.call("put", op + "/entry_point", {"point": None}, expect=200)
    s.call("put", op + "/entry_strategy", {"strategy": None}, expect=200)
    s.call("put", op + "/target", {"edge": {"part_id": parts[0]["id"], "path_id": path_id}},
           expect=200)
    s.call("put", op + "/tabs", {"mode": "off"}, expect=422)
    s.call("get", op + "/region", expect=(200, 204))
    s.call("get", op + "/surface/geometry", expect=404)
    s.call("post", op + "/surface", {"path": "/no/such/file.stl"}, expect=422)
    s.call("post", op + "/image", {"content": "????"}, expect=422)
    s.call("put", p + "/operations/" + contour + "/tabs",
           {"mode": "auto", "count": 2, "width": 4, "height": 2}, expect=200)
    s.call("get", p + "/operations/" + contour + "/tabs/positions", expect=(200, 204))
    s.call("post", op + ":duplicate", expect=200)
    s.call("post", p + "/operations:setProperties",
           {"operations": [{"id": pocket, "properties": {}}]}, expect=200)
    s.call("post", p + "/operations:reorder", {"order": "x"}, expect=422)
    s.call("put", op + "/group", {"group_id": gid}, expect=200)
    s.call("put", op + "/selector", {}, expect=(200, 422))
    # The project's tools and presets.
    _, tools = s.call("get", p + "/tools", expect=200)
    s.call("get", p + "/tools/no-such-tool", expect=404)
    if tools:
        s.call("get", p + "/tools/" + tools[0]["id"], expect=200)
    _, presets = s.call("get", p + "/tool_presets", expect=200)
    s.call("get", p + "/tool_presets/no-such-preset", expect=404)
    if presets:
        s.call("get", p + "/tool_presets/" + presets[0]["id"], expect=200)
    # Undo and redo.
    s.call("get", p + "/undo", expect=200)
    s.call("post", p + "/undo", expect=200)
    s.call("post", p + "/redo", expect=200)
    s.call("post", p + "/redo", expect=409)
    # Toolpaths.
    s.call("get", p + "/toolpaths/stats", expect=(200, 409))
    s.call("post", p + "/toolpaths:validate", expect=200)
    s.call("post", p + "/toolpaths/jobs", expect=200)
    _, jobs = s.call("get", p + "/toolpaths/jobs", expect=200)
    if jobs:
        s.call("get", p + "/toolpaths/jobs/" + jobs[0]["id"], expect=200)
    s.call("get", p + "/toolpaths/jobs/no-such-job", expect=404)
    s.call("post", p + "/toolpaths/jobs/no-such-job:cancel", expect=404)
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline:
        _, status = s.call("get", p + "/toolpaths/status", expect=200)
        if status["state"] not in ("computing", "stale", "none"):
            break
        time.sleep(0.2)
    s.call("get", p + "/toolpaths/stats", expect=(200, 409))
    s.call("get", p + "/toolpaths/geometry", expect=(200, 409))
    s.call("get", p + "/toolpaths/geometry?side=middle", expect=400)
    s.call("get", p + "/toolpaths/voxels?bbox=0,0,0,20,20,20", expect=(200, 409))
    s.call("get", p + "/toolpaths/overcut-regions", expect=(200, 409))
    s.call("get", p + "/toolpaths/collision-regions?detail=polygons&limit=2", expect=(200, 409))
    s.call("get", p + "/toolpaths/overcut-regions?detail=polygons&limit=0", expect=(400, 409))
    # Export.
    s.call("post", p + "/export/gcode", {"rpm": 1000}, expect=422)
    s.call("post", p + "/export/gcode", {"include_gcode": True}, expect=(200, 409, 422))
    s.call("post", p + "/export/gcode/files", {"dir": os.path.join(scratch, "out")},
           expect=(200, 409, 422))
    s.call("post", p + "/export/svg", {"layers": ["parts"]}, expect=200)
    s.call("post", p + "/export/svg", {"layers": ["everything"]}, expect=422)
    # Generation preferences.
    s.call("get", "/preferences/generation", expect=200)
    s.call("put", "/preferences/generation", {"generation_debounce_ms": 0}, expect=200)
    s.call("put", "/preferences/generation", {"execution_strategy": "sideways"}, expect=422)
    # The library.
    s.call("get", "/machines/" + machines[0]["id"], expect=200)
    s.call("get", "/machines/no-such-machine", expect=404)
    s.call("post", "/machines", {"name": "half"}, expect=422)
    s.call("post", "/machines", {"name": "Contract router", "min_rpm": 1000, "max_rpm": 20000,
                                 "max_feed_rate": 3000,
                                 "work_area": {"x": 300, "y": 300, "z": 80}}, expect=204)
    s.call("put", "/machines/" + machines[0]["id"],
           {"name": "Crossed", "min_rpm": 20001, "max_rpm": 20000, "max_feed_rate": 3000,
            "work_area": {"x": 300, "y": 300, "z": 80}}, expect=422)
    s.call("post", "/machines/" + machines[0]["id"] + ":enable", expect=204)
    s.call("get", "/tools/kinds", expect=200)
    _, library_tools = s.call("get", "/tools", expect=200)
    s.call("get", "/tools/" + library_tools[0]["id"], expect=200)
    s.call("get", "/tool_presets/descriptors", expect=200)
    s.call("get", "/tool_presets", expect=200)
    s.call("get", "/tool_presets?tool_id=not-a-uuid", expect=422)
    s.call("post", "/tool_presets",
           {"tool_id": "0b5e55ed-0000-4000-8000-000000000000",
            "properties": {"name": "Orphan", "hFeedRate": 1200, "vFeedRate": 300, "rpm": 18000,
                           "depthOfCut": 2, "stepover": 0.4}}, expect=404)
    s.call("post", "/tools:import-vtdb", {"path": os.path.join(scratch, "none.vtdb")},
           expect=422)
    s.call("post", "/materials", {"name": "Contract oak", "category": "wood"}, expect=204)
    _, materials = s.call("get", "/materials", expect=200)
    material = [m for m in materials if m["name"] == "Contract oak"][0]["id"]
    s.call("get", "/materials/" + material, expect=200)
    s.call("put", "/materials/" + material, {"name": "Contract ash"}, expect=204)
    s.call("post", "/materials/" + material + ":reset", expect=422)
    s.call("put", p + "/setup/material", {"material": "Contract ash"}, expect=200)
    s.call("delete", "/materials/" + material, expect=409)
    s.call("delete", "/materials/" + material + "?force=true", expect=204)
    # Tuning grids.
    s.call("post", "/material-tuning-grid", {"mode": "engrave"}, expect=(400, 422))
    # Diagnostics.
    s.call("get", "/diagnostics", expect=200)
    s.call("get", p + "/diagnostics/file", expect=200)
    s.call("get", "/debug/exceptions?limit=5", expect=200)
    s.call("get", "/debug/exceptions/no-such-record", expect=404)
    s.call("delete", "/debug/exceptions", expect=200)
    # Save, close and open.
    file = os.path.join(scratch, "contract.vlrn")
    s.call("post", p + ":save", {}, expect=409)
    s.call("post", p + ":save", {"path": file}, expect=200)
    s.call("post", p + ":save", {"path": file}, expect=409)
    s.call("post", p + ":close", expect=204)
    s.call("post", "/projects:open", {"path": file}, expect=201)
    _, summary = s.call("post", "/projects:open", {"path": file, "include_state": True},
                        expect=200)
    s.call("delete", p + "/operations/" + pocket, expect=404)
    s.call("post", "/projects/" + summary["id"] + ":close", expect=204)


def main():
    executable, dxf = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="velloran-contract-")
    server = Server(executable, os.path.join(scratch, "home"))
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{server.port}/openapi.json") as answer:
            document = json.loads(answer.read().decode())
        contract = Contract(document)
        scripted_session(Session(server.port, contract), dxf, scratch)
    finally:
        code, rest = server.stop()
    shutil.rmtree(scratch, ignore_errors=True)
    if code != 0:
        contract.failures.append(f"the server ended with {code}:\n{rest[-2000:]}")
    print(f"{contract.checked} answers checked over {len(contract.operations)} operations")
    for failure in contract.failures:
        print("FAIL", failure)
    return 1 if contract.failures else 0


if __name__ == "__main__":
    sys.exit(main())
