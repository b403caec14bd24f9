#!/usr/bin/python3
"""Prints the accessible tree of one running program as AT-SPI shows it to a screen reader.

    atspi_tree.py PID

One line per object showing on screen: role, name, description, states and the names of the
labels it is labelled by (blanks and colons left out), tab-separated, with the depth as leading
dots. Exit status 3 when the program is not (yet) on the accessibility bus,
2 when the bus cannot be reached. Bounded in depth and count: the tree belongs to another program.
"""
import sys

MAX_DEPTH = 40
MAX_NODES = 20000


def main():
    pid = int(sys.argv[1])
    try:
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        applications = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    except Exception as error:  # no bus, no registry
        print("no accessibility bus: %s" % error, file=sys.stderr)
        return 2
    program = None
    for application in applications:
        try:
            if application is not None and application.get_process_id() == pid:
                program = application
        except Exception:
            continue
    if program is None:
        return 3
    count = 0
    stack = [(program, 0)]
    while stack and count < MAX_NODES:
        node, depth = stack.pop()
        count += 1
        try:
            states = node.getState()
            showing = states.contains(pyatspi.STATE_SHOWING)
            names = sorted(pyatspi.stateToString(s) for s in states.getStates())
            labels = []
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                    for i in range(relation.getNTargets()):
                        label = relation.getTarget(i).name or ""
                        labels.append("".join(c for c in label if c not in " :："))
            line = "%s%s\t%s\t%s\t%s\t%s" % ("." * depth, node.getRoleName(), node.name or "",
                                              node.description or "", ",".join(names), ",".join(labels))
        except Exception:
            continue
        if depth > 0 and not showing:
            continue
        print(line.replace("\n", " "))
        if depth < MAX_DEPTH:
            children = [node.getChildAtIndex(i) for i in range(min(node.childCount, 2000))]
            stack.extend((child, depth + 1) for child in reversed(children) if child is not None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
