# Installation of the manual pages and documents, and the Debian package.
