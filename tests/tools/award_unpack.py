# SPDX-License-Identifier: MIT
# Unpacks one module of an Award image with the image's own decompression
# code (awdemu, run under unicorn), for tests that judge a repacked module by
# the board's unpacker rather than by any LHA code of ours.
#
#   /usr/bin/python3 award_unpack.py AWDEMU_FOLDER IMAGE HEADER_OFFSET OUT
#
# Exit status: 0 unpacked into OUT, 1 the block refused or ran away (why on
# standard error), 2 no unicorn or no awdemu, 3 a decompression block awdemu
# does not know.
import sys

sys.path.insert(0, sys.argv[1])
try:
    import awdemu
except ImportError as error:
    print(f"cannot load awdemu: {error}", file=sys.stderr)
    sys.exit(2)

with open(sys.argv[2], "rb") as image_file:
    image = image_file.read()
result = awdemu.run(image, int(sys.argv[3], 0))
if not result.ok:
    print(result.why, file=sys.stderr)
    sys.exit(3 if "not recognised" in result.why else 1)
with open(sys.argv[4], "wb") as out:
    out.write(result.data)
