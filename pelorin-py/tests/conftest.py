import pytest


@pytest.fixture(scope="session")
def pelorin():
    import pelorin as module
    return module
