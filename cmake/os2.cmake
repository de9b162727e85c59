# OS/2 build of kalveron.exe: the platform operations come from the system.
