"""The kind of a server a run uses: a table of kinds by name, each a module of this package
and a class in it, as kinds.txt lists them, and an environment variable naming one."""

import importlib
import os

KINDS_FILE = os.path.join(os.path.dirname(__file__), "kinds.txt")


def listed(role):
    """The kinds of `role` ("display" or "sound") in kinds.txt, in its order: each name's
    (module, class)."""
    kinds = {}
    with open(KINDS_FILE) as f:
        for line in f:
            fields = line.partition("#")[0].split()
            if fields and fields[0] == role:
                module, _, cls = fields[2].partition(".")
                kinds[fields[1]] = (module, cls)
    return kinds


def default(kinds, variable):
    """The name `variable` gives, else the first kind's."""
    return os.environ.get(variable) or next(iter(kinds))


def chosen(kinds, variable, name=None):
    """The class `kinds` gives for `name`, else for the one `variable` names (the first kind
    when it is unset)."""
    name = name or default(kinds, variable)
    if name not in kinds:
        raise AssertionError(f"{variable} is {name!r}, not one of {sorted(kinds)}")
    module, cls = kinds[name]
    return getattr(importlib.import_module(f".{module}", __package__), cls)
