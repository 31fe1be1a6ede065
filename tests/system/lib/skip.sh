#!/bin/sh
# Stands for a test that cannot be built or run here, so that CTest lists it
# skipped, with the reason, instead of leaving it out unseen:
#
#   skip.sh REASON...
echo "skipped: $*"
exit 77
