"""SPAKE2 test peer: one side of an exchange with python3-spake2.

usage: spake2_peer.py A|B PASSWORD_HEX ID_A ID_B PEER_MESSAGE_HEX [ENTROPY_HEX]

Prints this side's message in hex, then the key in hex, or "error: NAME" when finishing fails.
ENTROPY_HEX (64 bytes) fixes the random scalar so a run can be compared byte for byte.
"""
import sys

from spake2 import SPAKE2_A, SPAKE2_B


def main():
    side, password, id_a, id_b, peer = sys.argv[1:6]
    kwargs = {}
    if len(sys.argv) > 6:
        entropy = bytes.fromhex(sys.argv[6])
        kwargs["entropy_f"] = lambda n: entropy[:n]
    cls = SPAKE2_A if side == "A" else SPAKE2_B
    s = cls(bytes.fromhex(password), idA=id_a.encode(), idB=id_b.encode(), **kwargs)
    print(s.start().hex())
    try:
        print(s.finish(bytes.fromhex(peer)).hex())
    except Exception as e:  # the test reads the refusal, whatever its kind
        print("error: " + type(e).__name__)


main()
