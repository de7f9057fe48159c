"""The 18 kernels by numpy array shifts on a seeded random picture (blue, green, red
and alpha bytes), border pixels kept, channels clamped to 0..255, alpha 255. Prints the
picture's size and its pixels as 0xAARRGGBB, then one line of pixels per kernel."""
import numpy as np

KERNELS = [
    [-1, -1, -1, -1, 8, -1, -1, -1, -1], [-1, -1, -1, -1, 9, -1, -1, -1, -1], [1, 1, 1, 1, -2, 1, -1, -1, -1],
    [-1, -1, -1, -1, 16, -1, -1, -1, -1], [0, -1, 0, -1, 5, -1, 0, -1, 0], [1, 0, 1, 0, 0, 0, 1, 0, -2],
    [2, 2, 2, 2, 0, 2, 2, 2, 2], [3, 3, 3, 3, 8, 3, 3, 3, 3], [0, 1, 0, 1, -4, 1, 0, 1, 0],
    [1, -2, 1, -2, 4, -2, 1, -2, 1], [1, -2, 1, -2, 5, -2, 1, -2, 1], [-1, -1, -1, 1, -2, 1, 1, 1, 1],
    [1, 2, 1, 0, 0, 0, -1, -2, -1], [1, 0, -1, 2, 0, -2, 1, 0, -1], [1, 1, 1, 0, 0, 0, -1, -1, -1],
    [1, 0, -1, 1, 0, -1, 1, 0, -1], [-1, -1, -1, -1, 7, -1, -1, -1, -1], [1, 2, 1, 2, 4, 2, 1, 2, 1],
]

rng = np.random.default_rng(42)
h, w = 6, 9
img = rng.integers(0, 256, size=(h, w, 4), dtype=np.int64)  # b, g, r, a


def pack(a):
    a = a.astype(np.uint32)
    return (a[..., 3] << 24) | (a[..., 2] << 16) | (a[..., 1] << 8) | a[..., 0]


print(w, h, *pack(img).ravel())
for k in KERNELS:
    kern = np.array(k).reshape(3, 3)
    acc = np.zeros((h - 2, w - 2, 4), dtype=np.int64)
    for dy in range(3):
        for dx in range(3):
            acc += kern[dy, dx] * img[dy:dy + h - 2, dx:dx + w - 2]
    out = img.copy()
    out[1:-1, 1:-1, :3] = np.clip(acc[..., :3], 0, 255)
    out[1:-1, 1:-1, 3] = 255
    print(*pack(out).ravel())
