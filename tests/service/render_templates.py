#!/usr/bin/env python3
# Renders templates as Home Assistant does: Jinja2's immutable sandbox, with
# now() and the variables each case gives (value, value_json, ...). Undefined
# names fail the case, so a template that leans on a missing key is caught.
# Reads a JSON list of {"template", "variables"} from argv[1]; writes a JSON
# list of {"ok", "text"} or {"ok": false, "error"}.
import datetime
import json
import sys

from jinja2 import StrictUndefined
from jinja2.sandbox import ImmutableSandboxedEnvironment

env = ImmutableSandboxedEnvironment(undefined=StrictUndefined)
env.globals["now"] = lambda: datetime.datetime.now(datetime.timezone.utc)

out = []
with open(sys.argv[1], encoding="utf-8") as f:
    cases = json.load(f)
for case in cases:
    try:
        out.append({"ok": True, "text": env.from_string(case["template"]).render(**case["variables"])})
    except Exception as error:  # the case fails, the others go on
        out.append({"ok": False, "error": repr(error)})
json.dump(out, sys.stdout)
