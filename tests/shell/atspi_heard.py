"""What a screen reader is told of the launcher's page through AT-SPI.

Usage: atspi_heard.py ID...
Prints one line per page element with one of those ids (an element not in the tree, or hidden,
prints nothing): the id, then its role (the toolkit's, then the page's own), name, description, states (those a reader announces),
value and value text, joined by "|". Needs the accessibility bus of the session.
"""
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

# The states a reader announces for the page's controls.
SPOKEN = ('checked', 'pressed', 'focused', 'sensitive')


def line(node, ident):
    states = node.get_state_set()
    spoken = [name for name in SPOKEN if states.contains(getattr(Atspi.StateType, name.upper()))]
    attributes = node.get_attributes() or {}
    number = '%g' % Atspi.Value.get_current_value(node) if 'Value' in node.get_interfaces() else ''
    # The toolkit's role, and the page's own where it gave one: "toggle button/switch".
    role = node.get_role_name() + ('/' + attributes['xml-roles'] if 'xml-roles' in attributes else '')
    return '|'.join([ident, role, node.get_name(), node.get_description(), ','.join(spoken), number,
                     attributes.get('valuetext', '')])


def visit(node, wanted, out):
    try:
        attributes = node.get_attributes() or {}
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        if attributes.get('id') in wanted and showing:
            out.append(line(node, attributes['id']))
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return  # a node that went away while it was read
    for child in children:
        if child is not None:
            visit(child, wanted, out)


def main():
    wanted = set(sys.argv[1:])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == 'com.playemberwake.launcher':
            visit(app, wanted, out)
    print('\n'.join(sorted(out)))


main()
