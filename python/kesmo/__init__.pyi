from typing import Literal

import numpy as np
import numpy.typing as npt

from ._kesmo import *  # noqa: F401,F403
from ._kesmo import Imagen

def desempaquetar(imagen: Imagen, escala: Literal[1, 255] = 1) -> npt.NDArray[np.uint8]: ...
def empaquetar(tinta: npt.ArrayLike, dpi: int = 200) -> Imagen: ...
