"""The running list of a check script: each check printed as ok or FAIL as it is made, the failed ones
kept for the script's exit code."""


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
