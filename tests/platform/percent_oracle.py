# For each pair of files (raw bytes, our encoding) prints one line: whether Python's
# quote(raw, safe='') equals our encoding, and whether unquote_to_bytes gives raw back.
import sys
from urllib.parse import quote, unquote_to_bytes

args = sys.argv[1:]
for raw_path, encoded_path in zip(args[0::2], args[1::2]):
    raw = open(raw_path, 'rb').read()
    encoded = open(encoded_path, 'rb').read().decode('ascii')
    print(int(quote(raw, safe='') == encoded), int(unquote_to_bytes(encoded) == raw))
