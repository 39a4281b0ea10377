#!/usr/bin/python3
# Checks real answers of a korvela-server against its OpenAPI document: every answer's status
# must be documented for its operation, its content type too, and a JSON body must match the
# documented schema (checked by Debian's python3-jsonschema); the request of every 2xx answer
# must match the documented request body and query parameters. Then the document is walked:
# every operation and every status it lists must have been seen, except the failures of a
# broken store (responses StoreFailed and StoreUnavailable), which the protection tests make.
# Last, every route the server says it serves (from its /metrics) must be in the document.
# Prints the problems found as a JSON list; an empty list is a pass.
import json
import sys

import jsonschema
import yaml

STORE_FAILURES = {"#/components/responses/StoreFailed", "#/components/responses/StoreUnavailable"}


def as_json_schema(node):
    """OpenAPI 3.0 schema objects as JSON Schema: `nullable` becomes a null type."""
    if isinstance(node, list):
        return [as_json_schema(n) for n in node]
    if not isinstance(node, dict):
        return node
    out = {k: as_json_schema(v) for k, v in node.items() if k != "nullable"}
    if node.get("nullable") and "type" in out:
        out["type"] = [out["type"], "null"]
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        document = yaml.safe_load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        seen_by_test = json.load(f)
    cases, served = seen_by_test["answers"], seen_by_test["served"]
    root = as_json_schema(document)
    resolver = jsonschema.RefResolver("", root)
    problems = []

    def resolve(node):
        while isinstance(node, dict) and "$ref" in node:
            node = resolver.resolve(node["$ref"])[1]
        return node

    def check(schema, instance, where):
        validator = jsonschema.Draft4Validator(schema, resolver=resolver,
                                               format_checker=jsonschema.FormatChecker())
        for error in validator.iter_errors(instance):
            problems.append(f"{where}: {error.message} at {list(error.absolute_path)}")

    seen = set()
    for case in cases:
        method, path, status = case["method"].lower(), case["path"], str(case["status"])
        where = f"{case['method']} {case['target']} -> {status}"
        operation = root["paths"].get(path, {}).get(method)
        if operation is None:
            problems.append(f"{where}: the document has no operation {case['method']} {path}")
            continue
        seen.add((path, method, status))
        documented = operation.get("responses", {}).get(status)
        if documented is None:
            problems.append(f"{where}: status {status} is not documented")
            continue
        content = resolve(documented).get("content", {})
        media = content.get(case["contentType"])
        if media is None:
            problems.append(f"{where}: content type {case['contentType']!r} is not documented "
                            f"(documented: {sorted(content)})")
        elif case["contentType"] == "application/json":
            try:
                body = json.loads(case["body"])
            except ValueError:
                problems.append(f"{where}: the body is not JSON")
            else:
                check(media["schema"], body, where + " answer")
        if not status.startswith("2"):
            continue
        # What the server took must be what the document says it takes.
        parameters = [resolve(p) for p in operation.get("parameters", [])]
        query = {p["name"]: p for p in parameters if p["in"] == "query"}
        for name, value in case.get("query", {}).items():
            if name not in query:
                problems.append(f"{where}: query parameter {name} is not documented")
            elif query[name]["schema"].get("type") == "integer":
                check(query[name]["schema"], int(value), f"{where} query {name}")
        for name, p in query.items():
            if p.get("required") and name not in case.get("query", {}):
                problems.append(f"{where}: required query parameter {name} was not sent")
        request = operation.get("requestBody")
        if request is not None:
            check(resolve(request)["content"]["application/json"]["schema"], case.get("request"),
                  where + " request")
        elif case.get("request") is not None:
            problems.append(f"{where}: a body was taken where the document has none")

    for path, item in root["paths"].items():
        for method, operation in item.items():
            for status, response in operation.get("responses", {}).items():
                if (path, method, status) in seen or response.get("$ref") in STORE_FAILURES:
                    continue
                problems.append(f"{method.upper()} {path} -> {status}: documented, never seen")
    for method, route in served:
        if method.lower() not in root["paths"].get(route, {}):
            problems.append(f"{method} {route}: the server serves it, the document does not say so")
    json.dump(problems, sys.stdout, indent=1)


main()
