// SPDX-License-Identifier: MIT
// Keyloom's pointer position on GNOME: GNOME Shell alone knows where it put the pointer on
// Wayland. The object /Keyloom/Pointer on the shell's session bus connection answers
// Position() and signals Moved(x, y) each time the pointer moves to another pixel of the desktop.
'use strict';

const { Gio, GLib, Meta } = imports.gi;

const INTERFACE = `<node>
  <interface name="keyloom.Pointer">
    <method name="Position">
      <arg type="d" direction="out" name="x"/>
      <arg type="d" direction="out" name="y"/>
    </method>
    <signal name="Moved">
      <arg type="d" name="x"/>
      <arg type="d" name="y"/>
    </signal>
  </interface>
</node>`;

class PointerReports {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/Keyloom/Pointer');
        this._tracker = Meta.CursorTracker.get_for_display(global.display);
        this._last = global.get_pointer().slice(0, 2);
        // Once each time the whole pixel changes, as Keyloom pairs the signals with the motion.
        this._moved = this._tracker.connect('position-invalidated', () => {
            const [x, y] = global.get_pointer();
            if (x === this._last[0] && y === this._last[1])
                return;
            this._last = [x, y];
            this._object.emit_signal('Moved', new GLib.Variant('(dd)', [x, y]));
        });
    }

    disable() {
        this._tracker.disconnect(this._moved);
        this._object.unexport();
        this._object = null;
        this._tracker = null;
    }

    Position() {
        const [x, y] = global.get_pointer();
        return [x, y];
    }
}

function init() {
    return new PointerReports();
}
