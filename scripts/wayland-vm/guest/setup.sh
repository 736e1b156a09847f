# SPDX-License-Identifier: MIT
# Runs inside the new root file system once its packages are installed.
set -eu

# The tests' own user: compositors refuse root (sway) or want a user's logind session (KWin).
useradd --create-home --shell /bin/bash --groups video,input tester

chmod 0755 /usr/local/sbin/keyloom-vm-run
systemctl enable keyloom-vm-run.service
# Nothing but the test may run: no package updates, no periodic jobs, no login prompt on the
# serial line the host reads.
systemctl mask apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer \
    man-db.timer dpkg-db-backup.timer serial-getty@ttyS0.service

echo uinput >/etc/modules-load.d/keyloom.conf
echo keyloom-vm >/etc/hostname
echo '/dev/vda / ext4 rw,errors=remount-ro 0 1' >/etc/fstab
