"""The kind of a server a run uses: a table of kinds by name, each a module of this package
and a class in it, and an environment variable naming one."""

import importlib
import os


def chosen(kinds, variable, default, name=None):
    """The class `kinds` gives for `name`, else for the value of `variable` (or `default`
    when it is unset)."""
    name = name or os.environ.get(variable, default)
    if name not in kinds:
        raise AssertionError(f"{variable} is {name!r}, not one of {sorted(kinds)}")
    module, cls = kinds[name]
    return getattr(importlib.import_module(f".{module}", __package__), cls)
