# Shared settings of the project's scripts; sourced, never run.
# The cache holds what is expensive to make: the cross-built libraries and the generated locale, which
# do not depend on our sources, and the compiler cache (ccache), whose entries are keyed by them. It
# lives outside the build trees so that a clean build keeps it.
VANTOR_CACHE=${VANTOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantor-setup}
VANTOR_LOCPATH=$VANTOR_CACHE/locale

# Debian source packages the Windows libraries are built from. When the archive has moved on past a
# pinned version (security updates replace old ones), build-deps.sh takes the newest build of the
# same upstream release and says so. liblzma comes from Debian 13's source (its LZMA decoder is a
# quarter faster than Debian 12's 5.4), fetched through an apt state of its own that the machine's
# sources never see; libcrypto from Debian 12's.
XZ_DEB_SUITE=trixie
XZ_DEB_VERSION=5.8.1-1+deb13u1
OPENSSL_DEB_VERSION=3.0.20-1~deb12u2
