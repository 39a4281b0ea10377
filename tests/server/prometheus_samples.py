#!/usr/bin/python3
# Reads a /metrics answer with the Prometheus client library's own text-format parser and prints
# what it understood as JSON: each family's type, and every sample with its labels. A line the
# parser cannot read makes it fail, and so the test.
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
types = {}
samples = []
for family in text_string_to_metric_families(text):
    types[family.name] = family.type
    for s in family.samples:
        samples.append({"name": s.name, "labels": s.labels, "value": s.value})
json.dump({"types": types, "samples": samples}, sys.stdout)
