#!/usr/bin/env python3
"""Lists the tests a run skipped, each with the reason it gave, from JUnit
reports: CTest's (--output-junit) and GoogleTest's (--gtest_output=xml).

    skipped_tests.py REPORT...

prints one line per skipped test, "name: reason"; a report that does not
exist is passed over (a part of the run that did not get so far). A report
whose name does not end in .xml is a list of such lines already (a script's
own, as tests/system/packaging/check-package.sh keeps). The reason
is what the test said, not what CTest made of it: a script's last
"skipped: ..." line, or the message of each GTEST_SKIP inside the test's
output, or else the last line it printed."""
import sys
import xml.etree.ElementTree as ElementTree

# How CTest names a skip it recognised; the test's own words say more.
CTEST_WORDS = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


def gtest_reasons(output):
    """The messages of GTEST_SKIP in a test binary's output: the lines
    between "FILE:LINE: Skipped" and the next blank or bracketed line."""
    reasons, lines = [], output.splitlines()
    for i, line in enumerate(lines):
        if not line.rstrip().endswith(": Skipped"):
            continue
        message = []
        for following in lines[i + 1:]:
            if not following.strip() or following.startswith("["):
                break
            message.append(following.strip())
        if message and " ".join(message) not in reasons:
            reasons.append(" ".join(message))
    return reasons


def reason_of(output, message):
    script = [line[len("skipped: "):] for line in output.splitlines() if line.startswith("skipped: ")]
    if script:
        return script[-1]
    gtest = gtest_reasons(output)
    if gtest:
        return "; ".join(gtest)
    if message and not message.startswith(CTEST_WORDS):
        # GoogleTest's own report: "FILE:LINE" and then the message.
        parts = message.split("\n", 1)
        return parts[-1].strip() if len(parts) == 2 else message.strip()
    printed = [line.strip() for line in output.splitlines() if line.strip()]
    if printed:
        return printed[-1]
    return message or "no reason given"


def skipped(path):
    if not path.endswith(".xml"):
        try:
            with open(path, encoding="utf-8") as lines:
                yield from (line.rstrip("\n") for line in lines if line.strip())
        except FileNotFoundError:
            pass
        return
    try:
        root = ElementTree.parse(path).getroot()
    except FileNotFoundError:
        return
    except ElementTree.ParseError as error:
        yield "%s: the report cannot be read (%s)" % (path, error)
        return
    for case in root.iter("testcase"):
        mark = case.find("skipped")
        if mark is None and case.get("status") != "notrun":
            continue
        name = case.get("name", "?")
        # GoogleTest names the case inside its suite; CTest names it whole.
        suite = case.get("classname", "")
        if suite and suite != name:
            name = suite + "." + name
        output = case.findtext("system-out") or ""
        message = mark.get("message", "") if mark is not None else ""
        yield "%s: %s" % (name, reason_of(output, message))


def main(paths):
    for path in paths:
        for line in skipped(path):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
