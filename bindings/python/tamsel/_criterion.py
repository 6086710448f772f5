"""Criterion: the description of one selection criterion."""

from typing import Iterable, Optional, Union


class Criterion:
    """A selection criterion to register with a :class:`ParameterManager`: its name, its
    literals (numbered 0, 1, 2, ... in this order) and its initial state.

    ``initial`` is a state's index (0 to 4294967295; it need not name a literal) or one of
    ``values``. A name or a literal of None is absent text, which the manager refuses with
    the facade's "Supplied string is null".

    >>> Criterion("Mode", ["Day", "Night"], initial="Night")
    Criterion('Mode', ('Day', 'Night'), initial=1)
    """

    __slots__ = ("_name", "_values", "_initial")

    def __init__(
        self,
        name: Optional[str],
        values: Iterable[Optional[str]] = (),
        initial: Union[int, str] = 0,
    ) -> None:
        self._name = name
        self._values = tuple(values)
        if isinstance(initial, str):
            self._initial = literal_index(name, self._values, initial)
        else:
            self._initial = check_state(initial)

    @property
    def name(self) -> Optional[str]:
        """The criterion's name."""
        return self._name

    @property
    def values(self) -> tuple[Optional[str], ...]:
        """Its literals; the index of each is its state."""
        return self._values

    @property
    def initial(self) -> int:
        """The state it starts in, as an index."""
        return self._initial

    def __repr__(self) -> str:
        return f"Criterion({self._name!r}, {self._values!r}, initial={self._initial})"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Criterion):
            return NotImplemented
        return (self._name, self._values, self._initial) == (
            other._name, other._values, other._initial)

    def __hash__(self) -> int:
        return hash((self._name, self._values, self._initial))


def check_state(state: object) -> int:
    """`state` when it is an int that a criterion's state can hold (32 bits, unsigned)."""
    if isinstance(state, bool) or not isinstance(state, int):
        raise TypeError(f"a state is an int or a literal (str), not {type(state).__name__}")
    if not 0 <= state <= 0xFFFFFFFF:
        raise ValueError(f"a state is between 0 and 4294967295, not {state}")
    return state


def literal_index(name: Optional[str], values: tuple[Optional[str], ...], literal: str) -> int:
    """The index of `literal` among the literals of criterion `name`."""
    try:
        return values.index(literal)
    except ValueError:
        choices = ", ".join(repr(value) for value in values if value is not None)
        raise ValueError(
            f"{literal!r} is not a value of criterion {name!r}; the choices are: "
            f"{choices or '(none)'}"
        ) from None
