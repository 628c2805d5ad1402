def test_version(pelorin):
    assert pelorin.__version__ == "0.5.3-alpha.0"
