# The sample settings file as the Windows zip and installers carry it: Windows's folders and
# its ODBC tool (scripts/windows-package.sh).
s|Copy to ~/.config/viscboard/viscboard.ini (or name it with|Copy to %APPDATA%\\viscboard\\viscboard.ini (or name it with|
s|; For every user of the computer: /etc/xdg/viscboard/viscboard.ini, read for each key that a|; For every user of the computer: %PROGRAMDATA%\\viscboard\\viscboard.ini, read for each key that a|
s|; A path that starts with ~ is in the user's home folder. viscboard --check checks them all.|; viscboard.exe --check checks them all.|
s|; (a data source in odbc.ini).|; (a System DSN, set up with "ODBC Data Sources (64-bit)").|
s|^;ConnectString=sqlite:/var/lib/viscboard/lab.db|;ConnectString=sqlite:C:\\ProgramData\\viscboard\\lab.db|
s|^;Folder=/mnt/ANALYSER/viscs|;Folder=\\\\ANALYSER\\viscs|
s|^;File=~/.local/state/viscboard/viscboard.log|;File=C:\\Users\\operator\\AppData\\Local\\viscboard\\viscboard.log|
s|^;File=~/.local/state/viscboard/recent-results.tsv|;File=C:\\Users\\operator\\AppData\\Local\\viscboard\\recent-results.tsv|
s|its share is /mnt/HOST/viscs on Linux, \\\\HOST\\viscs on Windows.|its share is \\\\HOST\\viscs.|
