# tapemu options: --start-folder /
# A TAP started in the disk's root is put back there after the first folder change has learnt
# the host's success value.
expect call TAP_Hdd_ChangeDir /
